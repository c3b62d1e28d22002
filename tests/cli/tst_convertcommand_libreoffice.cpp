#include "EngineTestSupport.h"
#include "SummaryLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// tarvel convert end to end on the built program with the real engine:
// the exit statuses, a folder with --from, the code page, the progress line
// on a terminal, and a batch cut short by a signal or a closed output.
class tst_ConvertCommandLibreOffice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void folderWithFromConvertsThatTypeOnly();
    void outputDirMirrorsTheFolders();
    void someDocumentsFailed();
    void encodingReachesTextOutput();
    void progressLineOnTerminal();
    void signalStopsAfterCurrentDocument_data();
    void signalStopsAfterCurrentDocument();
    void ignoredInterruptStaysIgnored_data();
    void ignoredInterruptStaysIgnored();
    void closedOutputStopsTheRun();

private:
    QString copyFixture(const QString &name, const QString &as);
    // A batch of copies of sample.docx in the folder 批; their paths.
    QStringList copyBatch(int documents);
    void start(QProcess &process, const QStringList &arguments,
               const QString &program = QStringLiteral(TARVEL_BINARY));
    // Office engine processes whose private files are under m_engineTmp.
    int runningEngines() const;
    // Checks that the run of `pid` left no engine, private file or pipe.
    void checkNothingLeft(qint64 pid);
    // Checks that the batch's folder holds its documents and whole text
    // outputs, nothing else; returns how many outputs.
    int wholeOutputs(const QStringList &batch);

    QScopedPointer<QTemporaryDir> m_docs;
    QScopedPointer<QTemporaryDir> m_engineTmp;
};

namespace {

const int runTimeout = 90000;

QStringList lines(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

void tst_ConvertCommandLibreOffice::init()
{
    m_docs.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/文档 cli-XXXXXX")));
    QVERIFY(m_docs->isValid());
    // ASCII, so that it shows unchanged in the engine's profile URL.
    m_engineTmp.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/engines-XXXXXX")));
    QVERIFY(m_engineTmp->isValid());
}

QString tst_ConvertCommandLibreOffice::copyFixture(const QString &name, const QString &as)
{
    const QString target = m_docs->filePath(as);
    QDir().mkpath(QFileInfo(target).path());
    if (!QFile::copy(EngineTestSupport::dataFile(name), target))
        return QString();
    return target;
}

QStringList tst_ConvertCommandLibreOffice::copyBatch(int documents)
{
    QStringList batch;
    for (int i = 1; i <= documents; ++i)
        batch << copyFixture(QStringLiteral("sample.docx"), QStringLiteral("批/%1.docx").arg(i));
    return batch;
}

void tst_ConvertCommandLibreOffice::start(QProcess &process, const QStringList &arguments, const QString &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_engineTmp->path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_docs->path());
    process.start(program, arguments);
}

void tst_ConvertCommandLibreOffice::checkNothingLeft(qint64 pid)
{
    // The engine was ended by the job, not left to die with the program:
    // no process, and its private files are gone.
    QCOMPARE(runningEngines(), 0);
    QCOMPARE(QDir(m_engineTmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    const QString pipes = QStringLiteral("OSL_PIPE_%1_tarvel_%2_*").arg(::getuid()).arg(pid);
    QCOMPARE(QDir(QStringLiteral("/tmp")).entryList({pipes}, QDir::System | QDir::AllEntries), QStringList());
}

int tst_ConvertCommandLibreOffice::wholeOutputs(const QStringList &batch)
{
    const QDir folder(m_docs->filePath(QStringLiteral("批")));
    const QByteArray text = EngineTestSupport::sampleText().toUtf8();
    int outputs = 0;
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (batch.contains(folder.filePath(entry)))
            continue;
        ++outputs;
        if (!entry.endsWith(QStringLiteral(".txt")) || EngineTestSupport::readAll(folder.filePath(entry)) != text) {
            qWarning("not a whole output: %s", qPrintable(entry));
            return -1;
        }
    }
    return outputs;
}

int tst_ConvertCommandLibreOffice::runningEngines() const
{
    const QByteArray marker = QFile::encodeName(m_engineTmp->path()) + "/tarvel-engine-";
    int count = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker))
            ++count;
    }
    return count;
}

void tst_ConvertCommandLibreOffice::folderWithFromConvertsThatTypeOnly()
{
    const QString a = copyFixture(QStringLiteral("sample.doc"), QStringLiteral("a.doc"));
    const QString c = copyFixture(QStringLiteral("sample.doc"), QStringLiteral("子/c.doc"));
    QVERIFY(!a.isEmpty() && !c.isEmpty());
    QVERIFY(!copyFixture(QStringLiteral("sample.docx"), QStringLiteral("b.docx")).isEmpty());

    QProcess process;
    start(process, {QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"), QStringLiteral("--from"),
                    QStringLiteral("doc"), m_docs->path()});
    QVERIFY(process.waitForFinished(runTimeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // The folder's own files first, then its subfolders, as the folder
    // buttons collect them; the texts are the job's own.
    const QStringList expected{QStringLiteral("开始转换"), a, QStringLiteral("完成！"), c, QStringLiteral("完成！"),
                               QStringLiteral("All done！")};
    const QStringList out = lines(process.readAllStandardOutput());
    QCOMPARE(withoutSummary(out), expected);
    QVERIFY2(isSummaryLine(out.last(), 2, 0, 0), qPrintable(out.last()));
    // Not a terminal: no progress line.
    QCOMPARE(process.readAllStandardError(), QByteArray());

    const QByteArray text = EngineTestSupport::sampleText().toUtf8();
    QCOMPARE(EngineTestSupport::readAll(m_docs->filePath(QStringLiteral("a.txt"))), text);
    QCOMPARE(EngineTestSupport::readAll(m_docs->filePath(QStringLiteral("子/c.txt"))), text);
    QVERIFY(!QFileInfo::exists(m_docs->filePath(QStringLiteral("b.txt"))));
    QCOMPARE(runningEngines(), 0);
}

// --output-dir: the scanned folder's subfolders made again there, a file
// named on its own straight in, nothing beside the sources, and a second
// run with --skip-done finds the outputs there done.
void tst_ConvertCommandLibreOffice::outputDirMirrorsTheFolders()
{
    const QString a = copyFixture(QStringLiteral("sample.doc"), QStringLiteral("源/a.doc"));
    const QString c = copyFixture(QStringLiteral("sample.doc"), QStringLiteral("源/子/c.doc"));
    QVERIFY(!a.isEmpty() && !c.isEmpty());
    const QString sources = m_docs->filePath(QStringLiteral("源"));
    QTemporaryDir outputs;
    QVERIFY(outputs.isValid());
    const QString out = outputs.filePath(QStringLiteral("输出"));
    const QStringList folderRun{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"),
                                QStringLiteral("--from"), QStringLiteral("doc"), QStringLiteral("--output-dir"), out,
                                sources};

    QProcess process;
    start(process, folderRun);
    QVERIFY(process.waitForFinished(runTimeout));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray text = EngineTestSupport::sampleText().toUtf8();
    QCOMPARE(EngineTestSupport::readAll(out + QStringLiteral("/a.txt")), text);
    QCOMPARE(EngineTestSupport::readAll(out + QStringLiteral("/子/c.txt")), text);
    QCOMPARE(QDir(sources).entryList(QDir::Files), QStringList{QStringLiteral("a.doc")});

    QProcess again;
    start(again, folderRun + QStringList{QStringLiteral("--skip-done")});
    QVERIFY(again.waitForFinished(runTimeout));
    QCOMPARE(again.exitCode(), 0);
    const QStringList out2 = lines(again.readAllStandardOutput());
    QCOMPARE(withoutSummary(out2), QStringList{QStringLiteral("已转换过，跳过 2 个文档")});

    QProcess single;
    start(single, {QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("pdf"),
                   QStringLiteral("--output-dir"), out, c});
    QVERIFY(single.waitForFinished(runTimeout));
    QCOMPARE(single.exitCode(), 0);
    QVERIFY(EngineTestSupport::readAll(out + QStringLiteral("/c.pdf")).startsWith("%PDF"));
    QVERIFY(!QFileInfo::exists(sources + QStringLiteral("/子/c.pdf")));
    QCOMPARE(runningEngines(), 0);
}

void tst_ConvertCommandLibreOffice::someDocumentsFailed()
{
    const QString good = copyFixture(QStringLiteral("sample.docx"), QStringLiteral("good.docx"));
    const QString locked = copyFixture(QStringLiteral("encrypted.docx"), QStringLiteral("locked.docx"));
    QVERIFY(!good.isEmpty() && !locked.isEmpty());

    QProcess process;
    // Relative paths, as typed in the working folder.
    start(process, {QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("pdf"),
                    QStringLiteral("locked.docx"), QStringLiteral("good.docx")});
    QVERIFY(process.waitForFinished(runTimeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);

    const QStringList out = lines(process.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("locked.docx")) && out.contains(QStringLiteral("good.docx")),
             qPrintable(out.join(QLatin1Char('|'))));
    const QStringList err = lines(process.readAllStandardError());
    QCOMPARE(err.size(), 1);
    // The failing document does not stop the batch.
    QVERIFY(EngineTestSupport::readAll(m_docs->filePath(QStringLiteral("good.pdf"))).startsWith("%PDF"));
    QVERIFY(!QFileInfo::exists(m_docs->filePath(QStringLiteral("locked.pdf"))));
}

void tst_ConvertCommandLibreOffice::encodingReachesTextOutput()
{
    QVERIFY(!copyFixture(QStringLiteral("sample.docx"), QStringLiteral("gbk.docx")).isEmpty());

    QProcess process;
    start(process, {QStringLiteral("convert"), QStringLiteral("--encoding"), QStringLiteral("936"),
                    QStringLiteral("--to"), QStringLiteral("TXT"), QStringLiteral("gbk.docx")});
    QVERIFY(process.waitForFinished(runTimeout));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(EngineTestSupport::readAll(m_docs->filePath(QStringLiteral("gbk.txt"))),
             QTextCodec::codecForName("GBK")->fromUnicode(EngineTestSupport::sampleText()));
}

void tst_ConvertCommandLibreOffice::progressLineOnTerminal()
{
    QVERIFY(!copyFixture(QStringLiteral("sample.doc"), QStringLiteral("一.doc")).isEmpty());
    QVERIFY(!copyFixture(QStringLiteral("sample.doc"), QStringLiteral("二.doc")).isEmpty());

    // script(1) gives the program a terminal for its three streams and
    // copies what it writes there.
    const QString command = QStringList{shellQuoted(QStringLiteral(TARVEL_BINARY)), QStringLiteral("convert"),
                                        QStringLiteral("--to"), QStringLiteral("docx"), QStringLiteral("--from"),
                                        QStringLiteral("doc"), QStringLiteral(".")}
                                .join(QLatin1Char(' '));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_engineTmp->path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_docs->path());
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qefc"), command, QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(runTimeout));
    QCOMPARE(process.exitCode(), 0);

    const QString screen = QString::fromUtf8(process.readAllStandardOutput());
    // A progress line per document, each erased before the next message
    // takes its place; once the last document is done, none is left.
    QVERIFY2(screen.contains(QStringLiteral("\r[1/2] ")) && screen.contains(QStringLiteral("\r[2/2] ")),
             qPrintable(screen));
    QVERIFY2(screen.contains(QStringLiteral("\r\033[K完成！")), qPrintable(screen));
    QVERIFY2(screen.contains(QStringLiteral("\r\033[KAll done！\r\n")), qPrintable(screen));
    // The summary last, on a line of its own.
    QVERIFY2(isSummaryLine(screen.trimmed().split(QStringLiteral("\r\n")).last(), 2, 0, 0), qPrintable(screen));
    QVERIFY(QFileInfo::exists(m_docs->filePath(QStringLiteral("一.docx"))));
    QVERIFY(QFileInfo::exists(m_docs->filePath(QStringLiteral("二.docx"))));
}

void tst_ConvertCommandLibreOffice::signalStopsAfterCurrentDocument_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("notice");
    const QString stopping = QStringLiteral("正在停止：当前文档完成后结束");
    // Only the user at the keyboard is told of a second Ctrl-C.
    QTest::newRow("SIGINT") << int(SIGINT) << 130 << stopping + QStringLiteral("（再按 Ctrl-C 立即退出）");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << stopping;
    // The terminal closed: the same orderly stop, with the shell's status.
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129 << stopping;
}

void tst_ConvertCommandLibreOffice::signalStopsAfterCurrentDocument()
{
    QFETCH(int, signalNumber);
    QFETCH(int, exitCode);
    QFETCH(QString, notice);
    const int documents = 10;
    const QStringList batch = copyBatch(documents);
    QVERIFY(!batch.contains(QString()));

    QProcess process;
    // One engine: the batch is surely still running when the signal comes
    // (engines side by side could finish it first on a slow build).
    start(process, {QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"), QStringLiteral("--from"),
                    QStringLiteral("docx"), QStringLiteral("--engines"), QStringLiteral("1"), QStringLiteral("批")});
    QVERIFY(process.waitForStarted());
    // Wait until the job names its first document: the engine is working.
    QByteArray out;
    while (!out.contains(".docx\n")) {
        QVERIFY2(process.waitForReadyRead(runTimeout), out.constData());
        out += process.readAllStandardOutput();
    }
    // One engine or several, as the machine takes: the stop ends them all.
    QVERIFY(runningEngines() >= 1);
    const qint64 pid = process.processId();
    QCOMPARE(::kill(static_cast<pid_t>(pid), signalNumber), 0);

    QVERIFY(process.waitForFinished(runTimeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    out += process.readAllStandardOutput();

    // Each document the job began was finished; none after it was begun.
    const QStringList outLines = lines(out);
    int begun = 0;
    for (int i = 0; i < outLines.size(); ++i) {
        if (!outLines.at(i).endsWith(QStringLiteral(".docx")))
            continue;
        ++begun;
        QVERIFY2(i + 1 < outLines.size() && outLines.at(i + 1) == QStringLiteral("完成！"),
                 qPrintable(outLines.join(QLatin1Char('|'))));
    }
    QVERIFY2(begun >= 1 && begun < documents, qPrintable(outLines.join(QLatin1Char('|'))));
    QCOMPARE(wholeOutputs(batch), begun);
    const QStringList err = lines(process.readAllStandardError());
    QCOMPARE(err, QStringList{notice});
    checkNothingLeft(pid);
}

void tst_ConvertCommandLibreOffice::ignoredInterruptStaysIgnored_data()
{
    QTest::addColumn<QString>("trapped");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT of a background job") << "INT" << int(SIGINT);
    QTest::newRow("SIGHUP under nohup") << "HUP" << int(SIGHUP);
}

// A shell starts a script's background job with SIGINT ignored, nohup its
// command with SIGHUP ignored; the job must not take it up again.
void tst_ConvertCommandLibreOffice::ignoredInterruptStaysIgnored()
{
    QFETCH(QString, trapped);
    QFETCH(int, signalNumber);
    const int documents = 3;
    const QStringList batch = copyBatch(documents);
    QVERIFY(!batch.contains(QString()));

    QProcess process;
    start(process,
          {QStringLiteral("-c"), QStringLiteral("trap '' %1; exec \"$0\" \"$@\"").arg(trapped), QStringLiteral(TARVEL_BINARY),
           QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"), QStringLiteral("--from"),
           QStringLiteral("docx"), QStringLiteral("批")},
          QStringLiteral("sh"));
    QVERIFY(process.waitForStarted());
    QByteArray out;
    while (!out.contains(".docx\n")) {
        QVERIFY2(process.waitForReadyRead(runTimeout), out.constData());
        out += process.readAllStandardOutput();
    }
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);

    QVERIFY(process.waitForFinished(runTimeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    out += process.readAllStandardOutput();
    QCOMPARE(lines(out).count(QStringLiteral("完成！")), documents);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(wholeOutputs(batch), documents);
}

// `tarvel convert … | head -1`: the reader goes after the first line. The
// run ends as on Ctrl-C, with the shell's status for a broken pipe, and
// leaves no engine, private file or partial output behind.
void tst_ConvertCommandLibreOffice::closedOutputStopsTheRun()
{
    const int documents = 5;
    const QStringList batch = copyBatch(documents);
    QVERIFY(!batch.contains(QString()));
    const QStringList tempBefore = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                                    | QDir::Hidden | QDir::System);
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);

    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/proc/self/fd/%1").arg(fds[1]));
    // One engine, so that the closed output is met before the batch is done.
    start(process, {QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"), QStringLiteral("--from"),
                    QStringLiteral("docx"), QStringLiteral("--engines"), QStringLiteral("1"), QStringLiteral("批")});
    const bool started = process.waitForStarted();
    const qint64 pid = process.processId();
    ::close(fds[1]);
    QByteArray first;
    pollfd readable = {fds[0], POLLIN, 0};
    while (started && !first.contains('\n') && ::poll(&readable, 1, runTimeout) == 1) {
        char buffer[256];
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        first.append(buffer, int(count));
    }
    ::close(fds[0]);
    QVERIFY(started);
    QVERIFY2(first.startsWith("开始转换\n"), first.constData());

    QVERIFY(process.waitForFinished(runTimeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 141);
    // Standard error is still there, and has nothing to say.
    QCOMPARE(process.readAllStandardError(), QByteArray());
    const int outputs = wholeOutputs(batch);
    QVERIFY2(outputs >= 0 && outputs < documents, qPrintable(QString::number(outputs)));
    QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             tempBefore);
    checkNothingLeft(pid);
}

QTEST_GUILESS_MAIN(tst_ConvertCommandLibreOffice)
#include "tst_convertcommand_libreoffice.moc"
