#include "EncryptedFixture.h"
#include "EngineFolderSandbox.h"
#include "TestFiles.h"
#include "engine/EngineFolder.h"
#include "engine/EngineSandbox.h"
#include "engine/LibreOfficeConverter.h"
#include "engine/OfficeEngine.h"
#include "engine/OutputFormat.h"
#include "engine/SaveFailure.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using TestFiles::readAll;
using TestFiles::writeFile;

namespace {

// Stands in for soffice.bin --convert-to. With a file "payload" beside it,
// it writes that as its output, named as LibreOffice names it, and exits
// (with a file "link", its output is a link to the path in it; with a file
// "exit", it writes nothing and exits with the code in it);
// without, it says it started (with its profile's URL) and waits to be
// killed.
const QByteArray StandIn = R"sh(#!/bin/sh
here=${0%/*}
for arg; do
    case $arg in -env:UserInstallation=*) profile=${arg#*=} ;; esac
    case $prev in --convert-to) target=$arg ;; --outdir) out=$arg ;; esac
    prev=$arg
done
if [ -f "$here/exit" ]; then
    exit "$(cat "$here/exit")"
fi
if [ -f "$here/link" ]; then
    name=${prev##*/}
    ln -s "$(cat "$here/link")" "$out/${name%.*}.${target%%:*}"
    exit 0
fi
if [ -f "$here/payload" ]; then
    name=${prev##*/}
    cat "$here/payload" > "$out/${name%.*}.${target%%:*}"
    exit 0
fi
printf '%s' "$profile" > "$here/started.new" && mv "$here/started.new" "$here/started"
exec sleep 600
)sh";

OutputFormat formatOf(int fileFormat)
{
    return fileFormat == OfficeEngine::PdfFormat ? OutputFormat::pdf() : OutputFormat::forWordFormat(fileFormat, 65001);
}

} // namespace

class tst_LibreOfficeConverter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void outputIsCheckedBeforeItIsInstalled_data();
    void outputIsCheckedBeforeItIsInstalled();
    void linkForAnOutputIsNotFollowed();
    void killedRunLeavesNothing_data();
    void killedRunLeavesNothing();
    void resultSaysWhy_data();
    void resultSaysWhy();
    void passwordProtectedDocumentIsNotRun_data();
    void passwordProtectedDocumentIsNotRun();

private:
    std::unique_ptr<EngineFolderSandbox> m_sandbox;
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_documents;
    QString m_source;
};

void tst_LibreOfficeConverter::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    m_documents = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid() && m_documents->isValid());
    const QString binary = m_program->filePath(QStringLiteral("soffice.bin"));
    QVERIFY(writeFile(binary, StandIn));
    QVERIFY(QFile::setPermissions(binary, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    m_source = m_documents->filePath(QStringLiteral("a.docx"));
    QVERIFY(writeFile(m_source, "a document"));
    m_sandbox = std::make_unique<EngineFolderSandbox>();
    QVERIFY(m_sandbox->isValid());
}

void tst_LibreOfficeConverter::cleanup()
{
    m_sandbox.reset();
    m_documents.reset();
    m_program.reset();
}

void tst_LibreOfficeConverter::outputIsCheckedBeforeItIsInstalled_data()
{
    QTest::addColumn<int>("fileFormat");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("installed");
    const QByteArray pdfBody("%PDF-1.7\n1 0 obj\n<< >>\nendobj\n");
    const QByteArray docHeader = QByteArray::fromHex("d0cf11e0a1b11ae1");
    const int pdf = OfficeEngine::PdfFormat;
    const int doc = OfficeEngine::wdFormatDocument97;
    const int txt = OfficeEngine::wdFormatEncodedText;
    QTest::newRow("pdf cut short") << pdf << pdfBody << false;
    QTest::newRow("11-byte doc") << doc << docHeader + "abc" << false;
    // Even an empty document's text export has a line end.
    QTest::newRow("empty txt") << txt << QByteArray() << false;
    QTest::newRow("whole pdf") << pdf << pdfBody + "trailer\n<< >>\n%%EOF\n" << true;
    QTest::newRow("whole doc") << doc << docHeader + QByteArray(504, '\0') << true;
    QTest::newRow("txt of an empty document") << txt << QByteArray("\r\n") << true;
}

void tst_LibreOfficeConverter::outputIsCheckedBeforeItIsInstalled()
{
    QFETCH(int, fileFormat);
    QFETCH(QByteArray, payload);
    QFETCH(bool, installed);
    QVERIFY(writeFile(m_program->filePath(QStringLiteral("payload")), payload));
    const OutputFormat format = formatOf(fileFormat);
    const QString output = QStringLiteral("a.") + format.extension();
    const QString fileName = m_documents->filePath(output);

    QCOMPARE(LibreOfficeConverter(m_program->path()).convert(m_source, fileName, format, QString(), 60000, nullptr).converted(),
             installed);

    QStringList documents{QStringLiteral("a.docx")};
    if (installed) {
        documents << output;
        QCOMPARE(readAll(fileName), payload);
    }
    documents.sort();
    QCOMPARE(EngineFolderSandbox::entries(m_documents->path()), documents);
    QCOMPARE(EngineFolderSandbox::entries(m_sandbox->root()), QStringList());
}

void tst_LibreOfficeConverter::linkForAnOutputIsNotFollowed()
{
    // A converter a document took over makes its output a link to a file
    // of ours, which would pass every check.
    const QByteArray secret("%PDF-1.7\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n");
    const QString target = m_program->filePath(QStringLiteral("secret.pdf"));
    QVERIFY(writeFile(target, secret));
    QVERIFY(writeFile(m_program->filePath(QStringLiteral("link")), QFile::encodeName(target)));
    const QString fileName = m_documents->filePath(QStringLiteral("a.pdf"));

    QVERIFY(!LibreOfficeConverter(m_program->path())
                 .convert(m_source, fileName, OutputFormat::pdf(), QString(), 60000, nullptr)
                 .converted());

    QCOMPARE(EngineFolderSandbox::entries(m_documents->path()), QStringList{QStringLiteral("a.docx")});
    QCOMPARE(readAll(target), secret);
    QCOMPARE(EngineFolderSandbox::entries(m_sandbox->root()), QStringList());
}

void tst_LibreOfficeConverter::killedRunLeavesNothing_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stopped") << true;
    QTest::newRow("out of time") << false;
}

// Killed at its time limit or on a stop, a run leaves no private folder
// and none of the pipes LibreOffice made for it.
void tst_LibreOfficeConverter::killedRunLeavesNothing()
{
    // Unconfined: the pipes go to the shared pipe folder, and the stand-in
    // may write its mark beside itself. A confined run keeps its pipes in
    // its folder, which goes with it.
    EngineSandbox::setEnabled(false);
    const auto confinedAgain = qScopeGuard([] { EngineSandbox::setEnabled(true); });
    QFETCH(bool, stop);
    const QStringList foldersBefore = EngineFolderSandbox::entries(m_sandbox->root());
    const QStringList pipesBefore = EngineFolderSandbox::entries(m_sandbox->pipeFolder());
    const QString started = m_program->filePath(QStringLiteral("started"));
    QString pipe;
    // The converter asks on its first wait, while the stand-in runs: the
    // stand-in's single-instance pipe is made then, as LibreOffice makes
    // its own at its start.
    const auto stopRequested = [&]() {
        if (pipe.isEmpty()) {
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(started) && waited.elapsed() < 30000)
                QThread::msleep(10);
            const QString profileUrl = QString::fromUtf8(readAll(started));
            pipe = m_sandbox->pipePath(EngineFolder::singleInstancePipeName(profileUrl));
            if (!EngineFolderSandbox::makeSocketFile(pipe))
                pipe = QStringLiteral("<not made>");
        }
        return stop;
    };
    const QString fileName = m_documents->filePath(QStringLiteral("a.pdf"));

    QVERIFY(!LibreOfficeConverter(m_program->path())
                 .convert(m_source, fileName, OutputFormat::pdf(), QString(), stop ? 60000 : 2000, stopRequested)
                 .converted());

    QVERIFY(QFileInfo::exists(started));
    QVERIFY2(QFileInfo(pipe).fileName().startsWith(QStringLiteral("OSL_PIPE_")), qPrintable(pipe));
    QCOMPARE(EngineFolderSandbox::entries(m_sandbox->root()), foldersBefore);
    QCOMPARE(EngineFolderSandbox::entries(m_sandbox->pipeFolder()), pipesBefore);
    QCOMPARE(EngineFolderSandbox::entries(m_documents->path()), QStringList{QStringLiteral("a.docx")});
}

void tst_LibreOfficeConverter::resultSaysWhy_data()
{
    using Result = LibreOfficeConverter::Result;
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    // The filter the engine found for the document.
    QTest::addColumn<QString>("detected");
    // The stand-in's own output; null: it writes none.
    QTest::addColumn<QByteArray>("payload");
    // The code the stand-in exits with at once; -1: it does not.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("timeoutMs");
    // The converter's memory budget; 0: the default one.
    QTest::addColumn<qint64>("memoryBytes");
    // Why the sandbox cannot be made; empty: it can.
    QTest::addColumn<QString>("unavailable");
    QTest::addColumn<int>("kind");
    // Part of the reason; empty: there is none.
    QTest::addColumn<QString>("reason");

    const QString a = QStringLiteral("a.docx");
    const QString pdf = QStringLiteral("a.pdf");
    const QByteArray whole("%PDF-1.7\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n");
    QTest::newRow("converted") << a << pdf << QString() << whole << -1 << false << 60000 << qint64(0) << QString()
                               << int(Result::Converted) << QString();
    QTest::newRow("sandbox unavailable") << a << pdf << QString() << whole << -1 << false << 60000 << qint64(0)
                                         << QStringLiteral("没有 bwrap") << int(Result::SandboxUnavailable)
                                         << QStringLiteral("没有 bwrap");
    QTest::newRow("no document") << QStringLiteral("gone.docx") << pdf << QString() << whole << -1 << false << 60000
                                 << qint64(0) << QString() << int(Result::NoDocument) << QStringLiteral("文件不存在");
    QTest::newRow("output's folder missing") << a << QStringLiteral("gone/a.pdf") << QString() << whole << -1 << false
                                             << 60000 << qint64(0) << QString() << int(Result::TargetRefused)
                                             << SaveFailure::folderMissing();
    QTest::newRow("HTML under a .docx name") << a << pdf << QStringLiteral("HTML (StarWriter)") << whole << -1 << false
                                             << 60000 << qint64(0) << QString() << int(Result::DocumentRefused)
                                             << QStringLiteral("HTML (StarWriter)");
    QTest::newRow("exits with an error") << a << pdf << QString() << QByteArray() << 1 << false << 60000 << qint64(0)
                                         << QString() << int(Result::ConverterFailed) << QStringLiteral("退出码 1");
    QTest::newRow("exits without an output") << a << pdf << QString() << QByteArray() << 0 << false << 60000
                                             << qint64(0) << QString() << int(Result::ConverterFailed)
                                             << QStringLiteral("0 个文件");
    QTest::newRow("pdf cut short") << a << pdf << QString() << QByteArray("%PDF-1.7\n") << -1 << false << 60000
                                   << qint64(0) << QString() << int(Result::OutputRefused)
                                   << SaveFailure::incompleteOutput();
    QTest::newRow("out of time") << a << pdf << QString() << QByteArray() << -1 << false << 1500 << qint64(0)
                                 << QString() << int(Result::TimedOut) << QStringLiteral("1.5 秒");
    QTest::newRow("stopped") << a << pdf << QString() << QByteArray() << -1 << true << 60000 << qint64(0) << QString()
                             << int(Result::Stopped) << QStringLiteral("停止");
    QTest::newRow("over its memory budget") << a << pdf << QString() << QByteArray() << -1 << false << 60000
                                            << qint64(1) << QString() << int(Result::OverBudget)
                                            << QStringLiteral("内存");
}

// Every way a run can come to nothing says which it was, and leaves the
// user's folder as it was.
void tst_LibreOfficeConverter::resultSaysWhy()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(QString, detected);
    QFETCH(QByteArray, payload);
    QFETCH(int, exitCode);
    QFETCH(bool, stop);
    QFETCH(int, timeoutMs);
    QFETCH(qint64, memoryBytes);
    QFETCH(QString, unavailable);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    if (!payload.isNull())
        QVERIFY(writeFile(m_program->filePath(QStringLiteral("payload")), payload));
    if (exitCode >= 0)
        QVERIFY(writeFile(m_program->filePath(QStringLiteral("exit")), QByteArray::number(exitCode)));
    const EngineSandbox::Budget budgetBefore = EngineSandbox::budget();
    const auto restore = qScopeGuard([budgetBefore] {
        EngineSandbox::setBudget(budgetBefore);
        EngineSandbox::setUnavailableForTesting(std::nullopt);
    });
    if (memoryBytes > 0) {
        EngineSandbox::Budget budget = budgetBefore;
        budget.memoryBytes = memoryBytes;
        EngineSandbox::setBudget(budget);
    }
    if (!unavailable.isEmpty())
        EngineSandbox::setUnavailableForTesting(unavailable);
    const QString fileName = m_documents->filePath(output);

    const LibreOfficeConverter::Result result =
        LibreOfficeConverter(m_program->path())
            .convert(m_documents->filePath(source), fileName, OutputFormat::pdf(), detected, timeoutMs,
                     [stop] { return stop; });

    QCOMPARE(int(result.kind), kind);
    QCOMPARE(result.converted(), kind == int(LibreOfficeConverter::Result::Converted));
    if (reason.isEmpty())
        QCOMPARE(result.reason, QString());
    else
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QStringList documents{QStringLiteral("a.docx")};
    if (result.converted()) {
        QCOMPARE(result.installedAs, fileName);
        QCOMPARE(readAll(fileName), payload);
        documents << output;
    } else {
        QCOMPARE(result.installedAs, QString());
    }
    QCOMPARE(EngineFolderSandbox::entries(m_documents->path()), documents);
    QCOMPARE(EngineFolderSandbox::entries(m_sandbox->root()), QStringList());
}

void tst_LibreOfficeConverter::passwordProtectedDocumentIsNotRun_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("OOXML package") << readAll(QStringLiteral(TARVEL_TEST_DATA "/encrypted.docx"));
    QTest::newRow("Word 97-2003 document")
        << EncryptedFixture::sampleDocWithFibFlags(EncryptedFixture::FibEncrypted);
}

// Refused with the engine's own words for it, before a converter starts:
// one would only wait for a password.
void tst_LibreOfficeConverter::passwordProtectedDocumentIsNotRun()
{
    QFETCH(QByteArray, document);
    QVERIFY(!document.isEmpty());
    QVERIFY(writeFile(m_source, document));
    // Run, the stand-in would convert at once.
    QVERIFY(writeFile(m_program->filePath(QStringLiteral("payload")),
                      "%PDF-1.7\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n"));
    QString handed = m_source;
    handed.replace(QLatin1Char('/'), QLatin1Char('\\'));

    const LibreOfficeConverter::Result result =
        LibreOfficeConverter(m_program->path())
            .convert(handed, m_documents->filePath(QStringLiteral("a.pdf")), OutputFormat::pdf(), QString(), 60000,
                     nullptr);

    QCOMPARE(int(result.kind), int(LibreOfficeConverter::Result::DocumentRefused));
    QCOMPARE(result.reason, QStringLiteral("无法打开文档（文件有密码保护）：%1").arg(m_source));
    QCOMPARE(EngineFolderSandbox::entries(m_documents->path()), QStringList{QStringLiteral("a.docx")});
    QCOMPARE(EngineFolderSandbox::entries(m_sandbox->root()), QStringList());
}

QTEST_GUILESS_MAIN(tst_LibreOfficeConverter)
#include "tst_libreofficeconverter.moc"
