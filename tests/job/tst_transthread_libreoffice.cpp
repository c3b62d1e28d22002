#include "EngineStandIn.h"
#include "EngineTestSupport.h"
#include "PdfTools.h"
#include "WordFixture.h"
#include "job/fileTpye.h"
#include "job/TransThread.h"
#include "public/PathText.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/SafeOutput.h"
#include "public/FsPath.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace EngineStandIn;
using namespace EngineTestSupport;
using PdfTools::pdfText;

namespace {

const QString Start = QStringLiteral("I:开始转换");
const QString Done = QStringLiteral("I:All done！");
const QString Finished = QStringLiteral("I:完成！");

QString info(const QString &text) { return QStringLiteral("I:") + text; }

// A real engine that gets a signal just before it is asked to open one
// document: the engine dies (or freezes) exactly there, whatever the timing.
class SignalledEngine : public OfficeEngine
{
public:
    SignalledEngine(const QString &victim, int signalNumber, QList<qint64> *signalled)
        : m_victim(victim)
        , m_signalNumber(signalNumber)
        , m_signalled(signalled)
    {
    }
    void initialiseThread() override { m_real.initialiseThread(); }
    void loadTypeLibrary() override { m_real.loadTypeLibrary(); }
    void start() override { m_real.start(); }
    void openForSaving(const QString &path) override
    {
        signalOn(path);
        m_real.openForSaving(path);
    }
    Document openForExport(const QString &path) override
    {
        signalOn(path);
        return m_real.openForExport(path);
    }
    void saveActiveAs(const QString &fileName, int fileFormat, int codePage) override
    {
        m_real.saveActiveAs(fileName, fileFormat, codePage);
    }
    void closeActive() override { m_real.closeActive(); }
    void exportAsPdf(Document document, const QString &fileName) override { m_real.exportAsPdf(document, fileName); }
    void setPdfOptions(const PdfOptions &options) override { m_real.setPdfOptions(options); }
    void closeWithoutSaving(Document document) override { m_real.closeWithoutSaving(document); }
    void quit() override { m_real.quit(); }
    void quitWithoutSaving() override { m_real.quitWithoutSaving(); }
    qint64 processId() const override { return m_real.processId(); }
    std::function<bool()> budgetCheck() const override { return m_real.budgetCheck(); }
    bool lastCallOverBudget() const override { return m_real.lastCallOverBudget(); }
    void setStopRequested(std::function<bool()> stopRequested) override { m_real.setStopRequested(stopRequested); }
    QString lastOutputName() const override { return m_real.lastOutputName(); }
    bool convertAlone(const QString &path, const QString &fileName, int fileFormat, int codePage, int timeoutMs,
                      const std::function<bool()> &stopRequested) override
    {
        return m_real.convertAlone(path, fileName, fileFormat, codePage, timeoutMs, stopRequested);
    }

private:
    void signalOn(const QString &path)
    {
        if (path != m_victim)
            return;
        m_signalled->append(m_real.processId());
        // LibreOffice itself, inside its sandbox.
        QList<qint64> office = EngineTestSupport::officeProcessesUnder(m_real.processId());
        if (office.isEmpty())
            office << m_real.processId();
        for (qint64 pid : office)
            ::kill(static_cast<pid_t>(pid), m_signalNumber);
    }

    LibreOfficeEngine m_real;
    const QString m_victim;
    const int m_signalNumber;
    QList<qint64> *m_signalled;
};

// What a user (or a second Tarvel) puts at an output's name while the engine
// writes it.
void writeNotes(const QString &fileName)
{
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly))
        file.write("notes\n");
}

// The soffice.bin processes this test process started and that still run.
QList<qint64> engineChildren()
{
    QList<qint64> result;
    const QString self = QString::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (comm) state ppid ..."
        const int close = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (stat.contains("(soffice.bin)") && fields.size() > 1 && fields.at(1) == self.toLatin1())
            result << pid;
    }
    return result;
}

QByteArray fingerprint(const QString &folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        // Names of everything, contents of regular files only (a pipe would
        // block the read).
        const QString file = it.next();
        struct stat info;
        if (::lstat(QFile::encodeName(file).constData(), &info) == 0 && S_ISREG(info.st_mode))
            files << file;
        else
            hash.addData(file.toUtf8());
    }
    files.sort();
    for (const QString &file : qAsConst(files)) {
        hash.addData(file.toUtf8());
        hash.addData(readAll(file));
    }
    return hash.result();
}

QString pdfOutline(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftohtml"), {QStringLiteral("-xml"), QStringLiteral("-stdout"), QStringLiteral("-i"),
                                                QStringLiteral("-q"), pdf});
    if (!process.waitForFinished(60000))
        return QString();
    const QString xml = QString::fromUtf8(process.readAllStandardOutput());
    const int begin = xml.indexOf(QStringLiteral("<outline>"));
    return begin < 0 ? QString() : xml.mid(begin);
}

} // namespace

// The conversion job on a real LibreOffice.
class tst_TransThreadLibreOffice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void convertsToEveryTarget();
    void badInputs_data();
    void badInputs();
    void signalledEngine_data();
    void signalledEngine();
    void documentsWithComments_data();
    void documentsWithComments();
    void engineCannotStart_data();
    void engineCannotStart();
    void missingFontsAreSaidInTheirPlace();
    void fileAppearingAtTheOutputStays_data();
    void fileAppearingAtTheOutputStays();
    // Last: its stand-in program folder becomes the process's UNO bootstrap.
    void stopDuringEngineStart();

private:
    QList<DocumentOutcome> m_outcomes;
    QStringList m_leftoversBefore;
    QStringList m_pipesBefore;
    QStringList run(const QStringList &paths, const QString &type, int encoding = 65001,
                    OfficeEngineFactory factory = OfficeEngineFactory());
};

void tst_TransThreadLibreOffice::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(), "poppler-utils is missing");
}

void tst_TransThreadLibreOffice::init()
{
    // What an earlier run that crashed may have left.
    m_leftoversBefore = engineLeftovers();
    m_pipesBefore = pipeLeftovers();
}

void tst_TransThreadLibreOffice::cleanup()
{
    // No engine, profile or pipe outlives a job.
    QCOMPARE(engineChildren(), QList<qint64>());
    QCOMPARE(engineLeftovers(), m_leftoversBefore);
    QCOMPARE(pipeLeftovers(), m_pipesBefore);
    // Nor does a run of the one-call converter.
    QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("tarvel-convert-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

QStringList tst_TransThreadLibreOffice::run(const QStringList &paths, const QString &type, int encoding,
                                            OfficeEngineFactory factory)
{
    TransThread job(paths, type, encoding, std::move(factory));
    QStringList messages;
    QObject receiver;
    connect(&job, &TransThread::infoSignal, &receiver, [&messages](const QString &t) { messages << info(t); });
    connect(&job, &TransThread::errorSignal, &receiver, [&messages](const QString &t) { messages << "E:" + t; });
    connect(&job, &TransThread::warningSignal, &receiver, [&messages](const QString &t) { messages << "W:" + t; });
    m_outcomes.clear();
    connect(&job, &TransThread::documentFinished, &receiver,
            [this](int, const DocumentOutcome &outcome) { m_outcomes << outcome; });
    QSignalSpy finished(&job, &QThread::finished);
    job.start();
    if (!finished.wait(600000))
        qFatal("the job did not finish");
    job.wait();
    QCoreApplication::sendPostedEvents();
    return messages;
}

void tst_TransThreadLibreOffice::convertsToEveryTarget()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/转换 all-XXXXXX"));
    const QString a = dir.filePath(QStringLiteral("样本 a.docx"));
    const QString b = dir.filePath(QStringLiteral("样本 b.doc"));
    QVERIFY(QFile::copy(dataFile(QStringLiteral("sample.docx")), a));
    QVERIFY(QFile::copy(dataFile(QStringLiteral("sample.doc")), b));
    const QByteArray sourceA = readAll(a);
    const QByteArray sourceB = readAll(b);
    const QString stem = dir.filePath(QStringLiteral("样本 "));

    // docx and doc first; their content is checked through their text below.
    QCOMPARE(run({b}, fileTpye::docx), (QStringList{Start, info(b), Finished, Done}));
    QCOMPARE(run({a}, fileTpye::doc), (QStringList{Start, info(a), Finished, Done}));
    const QString bDocx = stem + "b.docx";
    const QString aDoc = stem + "a.doc";
    QCOMPARE(readAll(bDocx).left(2), QByteArray("PK"));
    QCOMPARE(readAll(aDoc).left(4), QByteArray("\xD0\xCF\x11\xE0"));

    // Text in UTF-8 from every source and every output; the outputs of the
    // converted copies find their names taken and get "_new".
    QCOMPARE(run({a, b, bDocx, aDoc}, fileTpye::txt, 65001),
             (QStringList{Start, info(a), Finished, info(b), Finished, info(bDocx), Finished, info(aDoc), Finished, Done}));
    for (const char *name : {"a.txt", "b.txt", "b_new.txt", "a_new.txt"})
        QCOMPARE(readAll(stem + QLatin1String(name)), sampleText().toUtf8());

    // Code page 936, to names whose "_new" form is taken as well. a_new.txt
    // is the output of the .doc: the .docx may not replace it, and fails;
    // the .doc's own second run does.
    const QString aNewText = stem + "a_new.txt";
    QCOMPARE(run({a}, fileTpye::txt, 936),
             (QStringList{Start, info(a), QStringLiteral("E:目标文件已存在：") + PathText::display(aNewText), Done}));
    QCOMPARE(readAll(aNewText), sampleText().toUtf8());
    QCOMPARE(run({aDoc}, fileTpye::txt, 936), (QStringList{Start, info(aDoc), Finished, Done}));
    QCOMPARE(readAll(aNewText), QTextCodec::codecForName("GBK")->fromUnicode(sampleText()));

    // PDF: the text (Chinese included) and the headings as bookmarks.
    QCOMPARE(run({a, b}, fileTpye::pdf), (QStringList{Start, info(a), info(b), Done}));
    for (const QString &pdf : {stem + "a.pdf", stem + "b.pdf"}) {
        const QString text = pdfText(pdf, {});
        QVERIFY2(text.contains(QStringLiteral("中文段落：春眠不觉晓，处处闻啼鸟。English paragraph: the quick brown fox.")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("结束。The end.")));
        const QString outline = pdfOutline(pdf);
        QVERIFY2(outline.contains(QStringLiteral("第一章 Introduction")), qPrintable(outline));
        QVERIFY(outline.contains(QStringLiteral("1.1 数据 Data")));
        QVERIFY(outline.contains(QStringLiteral("第二章 Summary")));
        // The second level hangs below the first.
        QVERIFY(outline.indexOf(QStringLiteral("<outline>"), 1) > 0);
    }

    QCOMPARE(readAll(a), sourceA);
    QCOMPARE(readAll(b), sourceB);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".~lock*")}, QDir::Hidden | QDir::Files), QStringList());
}

void tst_TransThreadLibreOffice::badInputs_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("export branch") << fileTpye::pdf;
    QTest::newRow("save branch") << fileTpye::txt;
}

void tst_TransThreadLibreOffice::badInputs()
{
    QFETCH(QString, type);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/坏 inputs-XXXXXX"));
    const auto path = [&dir](const QString &name) { return dir.filePath(name); };
    const QString good = QStringLiteral("sample.docx");

    // Each bad input, and the reason its one message gives.
    QList<QPair<QString, QString>> bad{
        {path("corrupt.doc"), "无法打开文档（文件已损坏）"},
        {path("empty.docx"), "无法打开文档（文件是空的）"},
        {path("encrypted.docx"), "无法打开文档（文件有密码保护）"},
        {path("x.doc"), "无法打开文档（这是一个文件夹）"},
        {path("pipe.doc"), "无法打开文档（不是普通文件）"},
        {path("只读/ok.docx"), "无法保存文档（没有写入权限）"},
    };
    QVERIFY(writeFile(bad[0].first, readAll(dataFile(QStringLiteral("sample.doc"))).left(4096)));
    QVERIFY(writeFile(bad[1].first, QByteArray()));
    QVERIFY(QFile::copy(dataFile(QStringLiteral("encrypted.docx")), bad[2].first));
    QVERIFY(QDir().mkpath(bad[3].first));
    QCOMPARE(::mkfifo(QFile::encodeName(bad[4].first).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(path("只读")));
    QVERIFY(QFile::copy(dataFile(good), bad[5].first));
    const bool readOnly = setFolderReadOnly(path("只读"), true);
    if (!readOnly)
        bad.removeLast();
    if (!isRoot()) {
        bad.append({path("locked.docx"), "无法打开文档（没有读取权限）"});
        QVERIFY(QFile::copy(dataFile(good), bad.last().first));
        QVERIFY(QFile::setPermissions(bad.last().first, QFileDevice::WriteOwner));
    }
    // Good files between them, with names that need care in a URL.
    const QString odd = path("a b%#中文 100%.docx");
    const QString last = path("z.doc");
    QVERIFY(QFile::copy(dataFile(good), odd));
    QVERIFY(QFile::copy(dataFile(QStringLiteral("sample.doc")), last));

    QStringList paths;
    for (const auto &input : qAsConst(bad))
        paths << input.first;
    paths.insert(2, odd);
    paths << last;
    const QByteArray before = fingerprint(dir.path());

    const QStringList messages = run(paths, type);
    if (readOnly)
        QVERIFY(setFolderReadOnly(path("只读"), false));

    // Every path is reported; a bad one gets exactly one error, a good one
    // converts.
    const bool save = type != fileTpye::pdf;
    QCOMPARE(messages.first(), Start);
    QCOMPARE(messages.last(), Done);
    int at = 1;
    for (const QString &input : qAsConst(paths)) {
        QCOMPARE(messages.value(at++), info(input));
        const auto failing = std::find_if(bad.cbegin(), bad.cend(), [&](const auto &b) { return b.first == input; });
        if (failing == bad.cend()) {
            if (save)
                QCOMPARE(messages.value(at++), Finished);
            QVERIFY(QFileInfo(input.left(input.lastIndexOf('.')) + "." + type).size() > 0);
            continue;
        }
        const QString message = messages.value(at++);
        QVERIFY2(message.startsWith("E:" + failing->second), qPrintable(message));
        // The document is named as a user can paste it back, not in the
        // "\" form the engine was handed.
        if (failing->second.startsWith(QStringLiteral("无法打开文档")))
            QCOMPARE(message, "E:" + failing->second + QStringLiteral("：") + input);
        QVERIFY(!QFileInfo::exists(input.left(input.lastIndexOf('.')) + "." + type));
    }
    QCOMPARE(at, messages.size() - 1);

    // The sources are untouched and no lock file was made beside them.
    QDir(dir.path()).remove(odd.left(odd.lastIndexOf('.')) + "." + type);
    QDir(dir.path()).remove(last.left(last.lastIndexOf('.')) + "." + type);
    QCOMPARE(fingerprint(dir.path()), before);
}

void tst_TransThreadLibreOffice::signalledEngine_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("engines");
    // Killed just before the third document's open, the engine is found
    // dead there; the one-call converter converts that one (in the time of
    // a first start on a new profile, some seconds).
    QTest::newRow("SIGKILL") << int(SIGKILL) << TransThread::DefaultDocTimeout << 1;
    // Frozen, the engine hangs the third document's open until the limit.
    QTest::newRow("SIGSTOP") << int(SIGSTOP) << 5 << 1;
    // One of two engines dies: it costs the other nothing.
    QTest::newRow("SIGKILL, two engines") << int(SIGKILL) << TransThread::DefaultDocTimeout << 2;
}

void tst_TransThreadLibreOffice::signalledEngine()
{
    QFETCH(int, signalNumber);
    QFETCH(int, limit);
    QFETCH(int, engines);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/signalled-XXXXXX"));
    QStringList paths;
    for (int i = 1; i <= 6; ++i) {
        paths << dir.filePath(QStringLiteral("文档%1.docx").arg(i));
        QVERIFY(QFile::copy(dataFile(QStringLiteral("sample.docx")), paths.last()));
    }
    const QString third = paths.at(2);
    QList<qint64> signalled;
    const QString victim = QString(third).replace(QLatin1Char('/'), QLatin1Char('\\'));
    TransThread job(paths, fileTpye::pdf, 65001, [&]() {
        return std::make_unique<SignalledEngine>(victim, signalNumber, &signalled);
    });
    job.setDocTimeout(limit);
    job.setEngines(engines);
    QStringList messages;
    QList<int> kinds;
    QObject receiver;
    connect(&job, &TransThread::infoSignal, &receiver, [&messages](const QString &t) { messages << info(t); });
    connect(&job, &TransThread::errorSignal, &receiver, [&messages](const QString &t) { messages << "E:" + t; });
    connect(&job, &TransThread::documentFinished, &receiver,
            [&kinds](int, const DocumentOutcome &outcome) { kinds << outcome.kind; });
    job.start();
    QVERIFY(job.wait(600000));
    QCoreApplication::sendPostedEvents();

    QCOMPARE(signalled.size(), 1);
    QStringList expected{Start};
    for (const QString &path : paths) {
        expected << info(path);
        if (path == third && signalNumber == SIGSTOP)
            expected << QStringLiteral("E:转换超时（%1 秒）：%2").arg(limit).arg(third);
    }
    expected << Done;
    QVERIFY2(messages == expected, qPrintable(messages.join('\n')));
    QList<int> expectedKinds;
    for (const QString &path : paths) {
        if (path != third)
            expectedKinds << DocumentOutcome::Converted;
        else
            expectedKinds << (signalNumber == SIGKILL ? DocumentOutcome::Rescued : DocumentOutcome::TimedOut);
    }
    QCOMPARE(kinds, expectedKinds);
    for (int i = 1; i <= paths.size(); ++i) {
        const QFileInfo pdf(dir.filePath(QStringLiteral("文档%1.pdf").arg(i)));
        QCOMPARE(pdf.exists() && pdf.size() > 0, i != 3 || signalNumber == SIGKILL);
    }
    // The signalled engine is gone, reaped too (a zombie still shows in
    // /proc), and so is the one that took over.
    QVERIFY(!processAlive(signalled.value(0)));
}

void tst_TransThreadLibreOffice::documentsWithComments_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("type");
    // Writer builds a comment's interface from its UI files even for a
    // hidden document; without them these abort the engine.
    QTest::newRow("docx to pdf") << "comment.docx" << fileTpye::pdf;
    QTest::newRow("doc to txt") << "comment.doc" << fileTpye::txt;
}

void tst_TransThreadLibreOffice::documentsWithComments()
{
    QFETCH(QString, fixture);
    QFETCH(QString, type);
    QTemporaryDir dir;
    const QString source = dir.filePath(fixture);
    QVERIFY(QFile::copy(dataFile(fixture), source));
    const QStringList messages = run({source}, type);
    QStringList expected{Start, info(source)};
    if (type != fileTpye::pdf)
        expected << Finished;
    expected << Done;
    QCOMPARE(messages, expected);
    const QString output = dir.filePath(QStringLiteral("comment.") + type);
    const QString text = type == fileTpye::pdf ? pdfText(output, {}) : QString::fromUtf8(readAll(output));
    QVERIFY2(text.contains(QStringLiteral("this sentence has a comment.")), qPrintable(text));
}

void tst_TransThreadLibreOffice::engineCannotStart_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("failure");
    QTest::newRow("save branch") << fileTpye::doc << "找不到 LibreOffice 引擎程序：%1/soffice.bin";
    QTest::newRow("export branch") << fileTpye::pdf << "无法加载 LibreOffice 类型库：找不到 %1/fundamentalrc";
}

void tst_TransThreadLibreOffice::engineCannotStart()
{
    QFETCH(QString, type);
    QFETCH(QString, failure);
    QTemporaryDir empty;
    const QString dir = empty.path();
    const QStringList messages = run({dataFile(QStringLiteral("sample.docx"))}, type, 65001,
                                     [dir]() { return std::make_unique<LibreOfficeEngine>(dir); });
    QCOMPARE(messages, (QStringList{Start, "E:" + failure.arg(dir)}));
}

void tst_TransThreadLibreOffice::stopDuringEngineStart()
{
    // An engine that never opens its pipe: the start would wait out its
    // two-minute limit.
    QTemporaryDir dir;
    QVERIFY(makeStandInProgram(dir.path(), "#!/bin/sh\ntouch \"$TMPDIR/launched\"\nwhile :; do sleep 1; done\n"));
    const QString engineDir = dir.path();

    TransThread job({dataFile(QStringLiteral("sample.docx")), dataFile(QStringLiteral("sample.doc"))}, fileTpye::txt,
                    65001, [engineDir]() { return std::make_unique<LibreOfficeEngine>(engineDir); });
    QStringList messages;
    QList<int> kinds;
    QObject receiver;
    connect(&job, &TransThread::infoSignal, &receiver, [&messages](const QString &t) { messages << info(t); });
    connect(&job, &TransThread::errorSignal, &receiver, [&messages](const QString &t) { messages << "E:" + t; });
    connect(&job, &TransThread::documentFinished, &receiver,
            [&kinds](int, const DocumentOutcome &outcome) { kinds << outcome.kind; });
    QSignalSpy finished(&job, &QThread::finished);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestSupport::engineMarked(QStringLiteral("launched")), 30000);
    job.requestInterruption();
    // Well inside the start's own limit; the stop is obeyed at once.
    QVERIFY(finished.wait(30000));
    job.wait();
    QCoreApplication::sendPostedEvents();
    // A stop, not a failure: no error, and neither document converted.
    QCOMPARE(messages, (QStringList{Start, Done}));
    QCOMPARE(kinds, (QList<int>{DocumentOutcome::Stopped, DocumentOutcome::Stopped}));
    // cleanup() checks that no engine, folder or pipe is left.
}

void tst_TransThreadLibreOffice::missingFontsAreSaidInTheirPlace()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/字体 fonts-XXXXXX"));
    const QString a = dir.filePath(QStringLiteral("缺字体 a.docx"));
    const QString b = dir.filePath(QStringLiteral("b.docx"));
    const QByteArray missing = "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Tarvel Missing Face\" "
                               "w:hAnsi=\"Tarvel Missing Face\"/></w:rPr><w:t>Set in a face nobody has.</w:t></w:r></w:p>";
    QVERIFY(writeFile(a, WordFixture::docx(missing)));
    QVERIFY(writeFile(b, WordFixture::docx(WordFixture::paragraph("Set in the default face."))));

    // After the document's own line, before the next document's.
    QCOMPARE(run({a, b}, fileTpye::pdf),
             (QStringList{Start, info(a),
                          QStringLiteral("W:缺少字体 Tarvel Missing Face，以 DejaVu Sans 代替：") + PathText::display(a),
                          info(b), Done}));
    QCOMPARE(m_outcomes.size(), 2);
    QCOMPARE(m_outcomes.at(0).fonts,
             (QVector<FontSubstitution>{{QStringLiteral("Tarvel Missing Face"), QStringLiteral("DejaVu Sans")}}));
    QCOMPARE(m_outcomes.at(1).fonts, QVector<FontSubstitution>());
}

void tst_TransThreadLibreOffice::fileAppearingAtTheOutputStays_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("save branch") << fileTpye::txt;
    QTest::newRow("export branch") << fileTpye::pdf;
}

void tst_TransThreadLibreOffice::fileAppearingAtTheOutputStays()
{
    QFETCH(QString, type);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/appearing-XXXXXX"));
    const QString source = dir.filePath(QStringLiteral("big.docx"));
    QVERIFY(QFile::copy(dataFile(QStringLiteral("sample.docx")), source));
    // Between the output being written and its rename into place, the
    // user's notes appear at the name that was free when the job chose it.
    SafeOutput::setBeforeRenameHook(writeNotes);
    const QStringList messages = run({source}, type);
    SafeOutput::setBeforeRenameHook(nullptr);

    const QString plain = dir.filePath("big." + type);
    const QString renamed = dir.filePath("big_new." + type);
    QCOMPARE(readAll(plain), QByteArray("notes\n"));
    QVERIFY(QFileInfo(renamed).size() > 100);
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(m_outcomes.first().kind, DocumentOutcome::Converted);
    QCOMPARE(QFileInfo(fsPath(m_outcomes.first().output)).absoluteFilePath(), QFileInfo(renamed).absoluteFilePath());
    QVERIFY(!messages.join('\n').contains("E:"));
    // Nothing of ours is left beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

QTEST_GUILESS_MAIN(tst_TransThreadLibreOffice)
#include "tst_transthread_libreoffice.moc"
