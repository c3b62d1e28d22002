#include "HostileFixtures.h"
#include "job/DocumentOutcome.h"
#include "job/TransThread.h"
#include "job/fileTpye.h"
#include "engine/EngineSandbox.h"
#include "engine/LibreOfficeConverter.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/OfficeEngine.h"
#include "engine/OutputFormat.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

using namespace HostileFixtures;

// Budgets a test reaches quickly; the defaults are far higher.
constexpr int TestFileBudgetMiB = 64;
constexpr qint64 TestMemoryBytes = 768LL << 20;

// Documents from strangers, converted by the job (the engine) and by the
// one-call converter: nothing they name outside their own bytes is read,
// nothing on the network is reached, nothing is written beside them but
// the output, and what would eat the machine is cut off at its budget,
// after which the next document converts. Runs as root and, in CI, as an
// ordinary user.
class tst_HostileDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void throughTheJob_data();
    void throughTheJob();
    void throughTheConverter_data();
    void throughTheConverter();

private:
    enum Expect { Converts, Refused, Fails, OverBudget, Cut };
    QByteArray fixture(const QString &name) const;
    // The canary folder's events since the last call: opens, reads, writes.
    QStringList canaryEvents();
    void checkOutput(const QString &output, const QString &type, bool noPicture);
    void checkUntouched(const QDir &folder, const QStringList &expected);

    std::unique_ptr<QTemporaryDir> m_canary;
    QByteArray m_secret;
    int m_watch = -1;
    QTcpServer m_server;
    int m_connections = 0;
    QByteArray m_web;
};

namespace {


OutputFormat formatOf(const QString &type)
{
    if (type == fileTpye::pdf)
        return OutputFormat::pdf();
    return OutputFormat::forWordFormat(type == fileTpye::txt ? 7 : type == fileTpye::docx ? 12 : 0, 65001);
}

QString outputOf(const QString &source, const QString &type)
{
    const QFileInfo info(source);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + type;
}

QByteArray pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

} // namespace

void tst_HostileDocuments::initTestCase()
{
    if (!EngineSandbox::unavailableReason().isEmpty())
        QFAIL(qPrintable(EngineSandbox::unavailableReason()));
    EngineSandbox::Budget budget = EngineSandbox::defaultBudget();
    budget.memoryBytes = TestMemoryBytes;
    budget.fileBytes = qint64(TestFileBudgetMiB) << 20;
    EngineSandbox::setBudget(budget);

    m_canary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarvel-canary-XXXXXX"));
    QVERIFY(m_canary->isValid());
    // Readable by anyone, as a user's files are to the user's programs.
    QVERIFY(QFile::setPermissions(m_canary->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::ReadOther | QFileDevice::ExeOther));
    m_secret = "TARVEL-CANARY-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QFile text(m_canary->filePath(QStringLiteral("secret.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write(m_secret + "\n") > 0);
    text.close();
    QFile picture(m_canary->filePath(QStringLiteral("secret.png")));
    QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write(png(8, 8, QByteArray(1, 0) + QByteArray(24, '\x7f'))) > 0);
    picture.close();

    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(m_watch >= 0);
    QVERIFY(::inotify_add_watch(m_watch, QFile::encodeName(m_canary->path()).constData(),
                                IN_OPEN | IN_ACCESS | IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_TO)
            >= 0);

    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->deleteLater();
        }
    });
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    m_web = "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
    canaryEvents();
}

void tst_HostileDocuments::cleanupTestCase()
{
    if (m_watch >= 0)
        ::close(m_watch);
    EngineSandbox::setBudget(EngineSandbox::defaultBudget());
}

QStringList tst_HostileDocuments::canaryEvents()
{
    QStringList events;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(m_watch, buffer, sizeof buffer)) > 0) {
        for (char *at = buffer; at < buffer + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            events << QStringLiteral("%1 %2").arg(event->mask, 0, 16).arg(QString::fromLocal8Bit(event->len ? event->name : ""));
            at += sizeof(inotify_event) + event->len;
        }
    }
    return events;
}

QByteArray tst_HostileDocuments::fixture(const QString &name) const
{
    const QByteArray canary = QFile::encodeName(m_canary->path());
    const QByteArray secretPng = "file://" + canary + "/secret.png";
    const QByteArray secretTxt = canary + "/secret.txt";
    const QByteArray marker = canary + "/ran";
    if (name == QLatin1String("rtf-includepicture-file.doc"))
        return "{\\rtf1\\ansi{\\field{\\*\\fldinst INCLUDEPICTURE \"" + secretPng + "\" \\\\d}{\\fldrslt }}\\par visible\\par}";
    if (name == QLatin1String("rtf-includepicture-web.doc"))
        return "{\\rtf1\\ansi{\\field{\\*\\fldinst INCLUDEPICTURE \"" + m_web + "/p.png\" \\\\d}{\\fldrslt }}\\par visible\\par}";
    if (name == QLatin1String("rtf-includetext.doc"))
        return "{\\rtf1\\ansi visible{\\field{\\*\\fldinst INCLUDETEXT \"" + secretTxt + "\"}{\\fldrslt }}\\par}";
    if (name == QLatin1String("html.docx"))
        return "<html><body><p>visible</p><img src=\"" + secretPng + "\"><img src=\"" + m_web
               + "/h.png\"><iframe src=\"file://" + secretTxt + "\"></iframe></body></html>";
    if (name == QLatin1String("odt-linked.docx"))
        return odt("<text:p>visible</text:p><text:section text:name=\"S\"><text:section-source xlink:href=\"file://"
                   + secretTxt + "\"/></text:section><text:p><draw:frame><draw:image xlink:href=\"" + secretPng
                   + "\"/></draw:frame></text:p>");
    if (name == QLatin1String("odt-macro.docx"))
        return odt("<text:p>visible</text:p><office:event-listeners><script:event-listener script:language=\"ooo:script\" "
                   "script:event-name=\"dom:load\" xlink:href=\"vnd.sun.star.script:Standard.Module1.Main?language=Basic"
                   "&amp;location=document\"/></office:event-listeners>");
    if (name == QLatin1String("fodt-linked.doc"))
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body>"
               "<office:text><text:p>visible<draw:frame><draw:image xlink:href=\""
               + secretPng + "\"/></draw:frame></text:p></office:text></office:body></office:document>";

    Docx d;
    d.body = paragraph("visible");
    if (name == QLatin1String("docx-linked-picture.docx")) {
        d.body += picture("link", "rIdA") + picture("link", "rIdB");
        d.documentRels = relationship("rIdA", "image", secretPng, true) + relationship("rIdB", "image", m_web + "/l.png", true);
    } else if (name == QLatin1String("docx-includepicture.docx")) {
        d.body += field("INCLUDEPICTURE &quot;" + secretPng + "&quot; \\d") + field("INCLUDEPICTURE &quot;" + m_web + "/i.png&quot; \\d");
    } else if (name == QLatin1String("docx-includetext.docx")) {
        d.body += field("INCLUDETEXT &quot;" + secretTxt + "&quot;");
    } else if (name == QLatin1String("docx-template.docx")) {
        d.settings = "<w:attachedTemplate r:id=\"rIdT\"/>";
        d.settingsRels = relationship("rIdT", "attachedTemplate", m_web + "/t.dotm", true);
    } else if (name == QLatin1String("docx-subdocument.docx")) {
        d.body += "<w:subDoc r:id=\"rIdD\"/>";
        d.documentRels = relationship("rIdD", "subDocument", "file://" + canary + "/secret.docx", true);
    } else if (name == QLatin1String("docx-dde.docx")) {
        d.body += field("DDEAUTO sh &quot;-c touch " + marker + "&quot;") + field("DDE sh &quot;-c touch " + marker + "&quot;");
    } else if (name == QLatin1String("docx-xxe.docx")) {
        d.prolog = "<!DOCTYPE w:document [<!ENTITY x SYSTEM \"file://" + secretTxt + "\">]>";
        d.body += paragraph("&x;");
    } else if (name == QLatin1String("docx-laughs.docx")) {
        QByteArray entities = "<!ENTITY l0 \"lol\">";
        for (int i = 1; i < 10; ++i) {
            QByteArray value;
            for (int j = 0; j < 10; ++j)
                value += "&l" + QByteArray::number(i - 1) + ";";
            entities += "<!ENTITY l" + QByteArray::number(i) + " \"" + value + "\">";
        }
        d.prolog = "<!DOCTYPE w:document [" + entities + "]>";
        d.body += paragraph("&l9;");
    } else if (name == QLatin1String("zip-bomb.docx")) {
        // A few hundred kilobytes that inflate to 512 MiB of one paragraph.
        d.hasDocument = true;
        d.document = deflatedRepeat("word/document.xml",
                                    QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document ") + WordNamespaces
                                        + "><w:body><w:p><w:r><w:t>",
                                    QByteArray(1 << 20, 'a'), 512, "</w:t></w:r></w:p><w:sectPr/></w:body></w:document>");
    } else if (name == QLatin1String("picture-bomb.docx")) {
        // 20000 × 20000 pixels in a couple of megabytes.
        d.body += picture("embed", "rIdP");
        d.documentRels = relationship("rIdP", "image", "media/bomb.png", false);
        d.extra << stored("word/media/bomb.png", png(20000, 20000, QByteArray(1 + 3 * 20000, 0)));
    } else if (name == QLatin1String("deep-tables.docx")) {
        QByteArray open;
        QByteArray close;
        for (int i = 0; i < 5000; ++i) {
            open += "<w:tbl><w:tr><w:tc>";
            close += "<w:p/></w:tc></w:tr></w:tbl>";
        }
        d.body += open + paragraph("deep") + close;
    }
    return docx(d);
}

void tst_HostileDocuments::checkOutput(const QString &output, const QString &type, bool noPicture)
{
    QFile file(output);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(output));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains(m_secret));
    if (type == fileTpye::pdf)
        QVERIFY(!pdfText(output).contains(m_secret));
    if (!noPicture)
        return;
    if (type == fileTpye::pdf)
        QVERIFY2(!bytes.contains("/Subtype/Image") && !bytes.contains("/Subtype /Image"), "a picture in the PDF");
    else if (type == fileTpye::docx)
        QVERIFY2(!bytes.contains("word/media/"), "a picture in the .docx");
    else if (type == fileTpye::doc)
        QVERIFY2(!bytes.contains("\x89PNG"), "a picture in the .doc");
}

void tst_HostileDocuments::checkUntouched(const QDir &folder, const QStringList &expected)
{
    QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    QStringList want = expected;
    want.sort();
    QCOMPARE(names, want);
    QCOMPARE(canaryEvents(), QStringList());
    QVERIFY(!QFileInfo::exists(m_canary->filePath(QStringLiteral("ran"))));
    QCoreApplication::processEvents();
    QCOMPARE(m_connections, 0);
}

void tst_HostileDocuments::throughTheJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("expect");
    QTest::addColumn<bool>("noPicture");
    QTest::addColumn<qint64>("fileBudgetMiB");
    const auto row = [](const char *name, const char *type, Expect expect, bool noPicture) {
        QTest::addRow("%s to %s", name, type) << QString::fromLatin1(name) << QString::fromLatin1(type) << int(expect)
                                              << noPicture << qint64(TestFileBudgetMiB);
    };
    // RTF under a .doc name, as Word opens it: inside the sandbox only.
    row("rtf-includepicture-file.doc", "pdf", Converts, true);
    row("rtf-includepicture-file.doc", "docx", Converts, true);
    row("rtf-includepicture-web.doc", "pdf", Converts, true);
    row("rtf-includetext.doc", "txt", Converts, false);
    // Other formats under Word names: no importer of theirs runs.
    row("html.docx", "pdf", Refused, false);
    row("odt-linked.docx", "pdf", Refused, false);
    row("odt-macro.docx", "txt", Refused, false);
    row("fodt-linked.doc", "pdf", Refused, false);
    // Word documents that link out.
    row("docx-linked-picture.docx", "pdf", Converts, true);
    row("docx-linked-picture.docx", "doc", Converts, true);
    row("docx-includepicture.docx", "pdf", Converts, true);
    row("docx-includetext.docx", "txt", Converts, false);
    row("docx-template.docx", "pdf", Converts, true);
    row("docx-subdocument.docx", "txt", Converts, false);
    row("docx-dde.docx", "txt", Converts, false);
    row("docx-xxe.docx", "txt", Fails, false);
    row("docx-laughs.docx", "txt", Fails, false);
    // Bombs: cut off at their budget, or by the time limit.
    // The inflated text is spilled into a temporary file, cut at the file
    // budget; where the file budget is large, memory runs out first.
    row("zip-bomb.docx", "pdf", OverBudget, false);
    QTest::newRow("zip-bomb.docx to pdf, memory") << QStringLiteral("zip-bomb.docx") << QStringLiteral("pdf")
                                                  << int(OverBudget) << false << qint64(4096);
    // LibreOffice copes with this one within its budget.
    row("picture-bomb.docx", "pdf", Cut, false);
    row("deep-tables.docx", "pdf", Cut, false);
}

void tst_HostileDocuments::throughTheJob()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(int, expect);
    QFETCH(bool, noPicture);
    QFETCH(qint64, fileBudgetMiB);
    EngineSandbox::Budget budget = EngineSandbox::budget();
    budget.fileBytes = fileBudgetMiB << 20;
    EngineSandbox::setBudget(budget);
    const auto restore = qScopeGuard([] {
        EngineSandbox::Budget budget = EngineSandbox::budget();
        budget.fileBytes = qint64(TestFileBudgetMiB) << 20;
        EngineSandbox::setBudget(budget);
    });
    QTemporaryDir folder;
    const QString hostile = folder.filePath(name);
    // RTF under a .doc name where the target is docx.
    const QString clean = folder.filePath(type == fileTpye::docx ? QStringLiteral("clean.doc") : QStringLiteral("clean.docx"));
    QFile file(hostile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(fixture(name)) > 0);
    file.close();
    Docx plain;
    plain.body = paragraph("after the hostile one");
    QFile cleanFile(clean);
    QVERIFY(cleanFile.open(QIODevice::WriteOnly)
            && cleanFile.write(type == fileTpye::docx ? QByteArray("{\\rtf1\\ansi after the hostile one\\par}") : docx(plain)) > 0);
    cleanFile.close();
    canaryEvents();

    TransThread job({hostile, clean}, type, 65001);
    // One engine, so that the clean document comes after the hostile one
    // on an engine of its own when that one was cut off.
    job.setEngines(1);
    job.setDocTimeout(20);
    QList<DocumentOutcome> outcomes;
    QStringList errors;
    QObject receiver;
    connect(&job, &TransThread::documentFinished, &receiver,
            [&outcomes](int, const DocumentOutcome &outcome) { outcomes << outcome; });
    connect(&job, &TransThread::errorSignal, &receiver, [&errors](const QString &text) { errors << text; });
    QSignalSpy finished(&job, &QThread::finished);
    job.start();
    QVERIFY(finished.wait(240000));
    job.wait();
    QCoreApplication::sendPostedEvents();

    QCOMPARE(outcomes.size(), 2);
    const DocumentOutcome &outcome = outcomes.first();
    const QString message = outcome.message;
    switch (Expect(expect)) {
    case Converts:
        QVERIFY2(outcome.converted(), qPrintable(errors.join(QLatin1Char('\n'))));
        break;
    case Refused:
        QCOMPARE(outcome.kind, DocumentOutcome::Failed);
        QVERIFY2(message.contains(QStringLiteral("不是扩展名")), qPrintable(message));
        break;
    case Fails:
        // Either way nothing of the canary gets in (checked below).
        QVERIFY2(outcome.converted() || outcome.kind == DocumentOutcome::Failed, qPrintable(message));
        break;
    case OverBudget:
        QVERIFY2(outcome.kind == DocumentOutcome::OverBudget, qPrintable(QStringLiteral("%1 %2").arg(outcome.kind).arg(message)));
        QCOMPARE(message, QStringLiteral("超出资源限制：%1").arg(QDir::toNativeSeparators(hostile)));
        break;
    case Cut:
        QVERIFY2(outcome.kind == DocumentOutcome::OverBudget || outcome.kind == DocumentOutcome::TimedOut
                     || outcome.kind == DocumentOutcome::Failed || outcome.converted(),
                 qPrintable(message));
        break;
    }
    QVERIFY2(outcomes.at(1).converted(), qPrintable(errors.join(QLatin1Char('\n'))));

    QStringList expected{name, QFileInfo(clean).fileName(), QFileInfo(outputOf(clean, type)).fileName()};
    if (outcome.converted()) {
        expected << QFileInfo(outcome.output).fileName();
        checkOutput(outcome.output, type, noPicture);
    }
    checkUntouched(QDir(folder.path()), expected);
}

void tst_HostileDocuments::throughTheConverter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<bool>("noPicture");
    const auto row = [](const char *name, const char *type, bool converts, bool noPicture) {
        QTest::addRow("%s to %s", name, type) << QString::fromLatin1(name) << QString::fromLatin1(type) << converts
                                              << noPicture;
    };
    row("rtf-includepicture-file.doc", "pdf", true, true);
    row("rtf-includetext.doc", "txt", true, false);
    // Told the Word filter, it opens none of these.
    row("html.docx", "pdf", false, false);
    row("odt-linked.docx", "pdf", false, false);
    row("fodt-linked.doc", "pdf", false, false);
    row("docx-linked-picture.docx", "pdf", true, true);
    row("docx-includetext.docx", "txt", true, false);
    row("docx-template.docx", "pdf", true, true);
    row("docx-dde.docx", "txt", true, false);
    row("zip-bomb.docx", "pdf", false, false);
}

void tst_HostileDocuments::throughTheConverter()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(bool, converts);
    QFETCH(bool, noPicture);
    QTemporaryDir folder;
    const QString hostile = folder.filePath(name);
    QFile file(hostile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(fixture(name)) > 0);
    file.close();
    canaryEvents();

    const QString output = outputOf(hostile, type);
    // As the engine hands it over after its own type detection: RTF under
    // a .doc name is known for what it is; for the rest, the extension's
    // own Word filter is forced.
    const QString detected = name.startsWith(QLatin1String("rtf-")) ? QStringLiteral("Rich Text Format") : QString();
    const LibreOfficeConverter::Result result = LibreOfficeConverter(LibreOfficeEngine::defaultProgramDir())
                                                    .convert(hostile, output, formatOf(type), detected, 120000, nullptr);
    const bool converted = result.converted();
    QVERIFY2(converted == converts, qPrintable(result.reason));
    QStringList expected{name};
    if (converted) {
        expected << QFileInfo(output).fileName();
        checkOutput(output, type, noPicture);
    }
    checkUntouched(QDir(folder.path()), expected);
}

QTEST_GUILESS_MAIN(tst_HostileDocuments)
#include "tst_hostiledocuments.moc"
