#include "FakeOfficeScript.h"
#include "TestFiles.h"
#include "app/ConvertCommand.h"
#include "app/fileTpye.h"
#include "public/PathText.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

// The command line's answers that need no office engine: the help, the
// version and every refusal of bad arguments, run on the built program;
// and the command's report of a job and its exit status, run in this
// process on the scripted engine.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helpAndVersion_data();
    void helpAndVersion();
    void badArguments_data();
    void badArguments();
    void reportAndExitStatus_data();
    void reportAndExitStatus();

private:
    QTemporaryDir m_tmp;
};

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runTarvel(const QStringList &arguments, const QString &workingFolder)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(TARVEL_BINARY), arguments);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Runs the command in this process with its standard streams caught.
Run runCommand(const QStringList &filePathList, const OfficeEngineFactory &engineFactory)
{
    Run run;
    QTemporaryFile out;
    QTemporaryFile err;
    if (!out.open() || !err.open())
        return run;
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(out.handle(), STDOUT_FILENO);
    ::dup2(err.handle(), STDERR_FILENO);
    {
        ConvertCommand command(filePathList, fileTpye::txt, 65001, engineFactory);
        run.exitCode = command.exec();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    run.out = QString::fromLocal8Bit(TestFiles::readAll(out.fileName()));
    run.err = QString::fromLocal8Bit(TestFiles::readAll(err.fileName()));
    return run;
}

} // namespace

void tst_CommandLine::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(TestFiles::touch(m_tmp.filePath(QStringLiteral("文档/a.doc"))));
}

void tst_CommandLine::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    const QString usage = QStringLiteral("tarvel convert --to 类型 [--from 类型] [--encoding 代码页] [--engines 个数] 路径...");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << usage;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << usage;
    // Help wins over whatever else is wrong.
    QTest::newRow("help beside a bad --to")
        << QStringList{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("odt"), QStringLiteral("--help")}
        << usage;
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")}
                               << QStringLiteral("tarvel " TARVEL_VERSION "\n");
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << QStringLiteral("tarvel " TARVEL_VERSION "\n");
}

void tst_CommandLine::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    const Run run = runTarvel(arguments, m_tmp.path());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(expected), qPrintable(run.out));
    if (expected.endsWith(QLatin1Char('\n')))
        QCOMPARE(run.out, expected);
    QCOMPARE(run.err, QString());
}

void tst_CommandLine::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    const QString doc = QStringLiteral("文档/a.doc");
    const QString folder = QStringLiteral("文档");
    const QString convert = QStringLiteral("convert");
    const QString to = QStringLiteral("--to");
    const QString txt = QStringLiteral("txt");

    QTest::newRow("bad --to") << QStringList{convert, to, QStringLiteral("odt"), doc} << QStringLiteral("--to 应为");
    QTest::newRow("--to without a value") << QStringList{convert, doc, to} << QStringLiteral("--to");
    QTest::newRow("no --to") << QStringList{convert, doc} << QStringLiteral("convert 需要 --to");
    QTest::newRow("bad --from") << QStringList{convert, to, txt, QStringLiteral("--from"), QStringLiteral("rtf"), folder}
                                << QStringLiteral("--from 应为");
    QTest::newRow("bad --encoding")
        << QStringList{convert, to, txt, QStringLiteral("--encoding"), QStringLiteral("utf8"), doc}
        << QStringLiteral("--encoding 应为");
    QTest::newRow("bad --engines")
        << QStringList{convert, to, txt, QStringLiteral("--engines"), QStringLiteral("-1"), doc}
        << QStringLiteral("--engines 应为");
    QTest::newRow("no path") << QStringList{convert, to, txt} << QStringLiteral("至少一个路径");
    QTest::newRow("folder without --from") << QStringList{convert, to, txt, folder} << QStringLiteral("是文件夹");
    // A batch with a missing path converts nothing: every path is checked
    // before the job starts.
    QTest::newRow("a missing path after a good one")
        << QStringList{convert, to, txt, doc, QStringLiteral("缺少.doc")} << QStringLiteral("不存在：缺少.doc");
    QTest::newRow("unknown option") << QStringList{convert, to, txt, QStringLiteral("--fast"), doc}
                                    << QStringLiteral("未知选项：--fast");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("export"), doc} << QStringLiteral("未知命令：export");
    QTest::newRow("convert options without convert") << QStringList{to, txt} << QStringLiteral("只用于 convert");
    QTest::newRow("--desktop with convert") << QStringList{convert, QStringLiteral("--desktop"), to, txt, doc}
                                           << QStringLiteral("--desktop 只用于打开窗口");
    // Any argument but --desktop means the command line, never the window.
    QTest::newRow("a bare path") << QStringList{doc} << QStringLiteral("未知命令");
}

void tst_CommandLine::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);

    const Run run = runTarvel(arguments, m_tmp.path());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("tarvel: ")), qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("用法：")), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // Nothing ran: no output beside the document, no settings folder.
    QCOMPARE(QDir(m_tmp.filePath(QStringLiteral("文档"))).entryList(QDir::Files), QStringList{QStringLiteral("a.doc")});
    QVERIFY(!QFileInfo::exists(m_tmp.filePath(QStringLiteral("config"))));
}

void tst_CommandLine::reportAndExitStatus_data()
{
    QTest::addColumn<QStringList>("documents");
    // Of the documents: those never made, and those whose save fails, whose
    // close fails, or on which the engine dies, each by its index.
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<int>("failsToSave");
    QTest::addColumn<int>("failsToClose");
    QTest::addColumn<int>("enginesDieOn");
    // How many engines start before every later one fails; -1: all do.
    QTest::addColumn<int>("workingEngines");
    // The lines expected; "@1" stands for the second document's path as
    // messages show it.
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<int>("exitCode");

    const QString start = QStringLiteral("开始转换");
    const QString done = QStringLiteral("完成！");
    const QString allDone = QStringLiteral("All done！");
    const QStringList two{QStringLiteral("a.doc"), QStringLiteral("b.docx")};

    QTest::newRow("all converted") << two << QList<int>() << -1 << -1 << -1 << -1
                                   << QStringList{start, "@0", done, "@1", done, allDone} << QStringList() << 0;
    QTest::newRow("one fails") << two << QList<int>() << 0 << -1 << -1 << -1
                               << QStringList{start, "@0", "@1", done, allDone} << QStringList{"坏文件"} << 1;
    // Written whole before the close failed: converted.
    QTest::newRow("converted, then not closed")
        << two << QList<int>() << -1 << 0 << -1 << -1 << QStringList{start, "@0", "@1", done, allDone}
        << QStringList{"无法关闭"} << 0;
    // Checked before the start, gone since: said, but not counted.
    QTest::newRow("gone before its turn") << two << QList<int>{0} << -1 << -1 << -1 << -1
                                          << QStringList{start, "@1", done, allDone} << QStringList{"不存在：@0"} << 0;
    // Each message stays one line, in the job's messages and the command's.
    QTest::newRow("control characters in names")
        << QStringList{QStringLiteral("甲\n乙.doc"), QStringLiteral("丙\t丁.doc")} << QList<int>{1} << -1 << -1 << -1
        << -1 << QStringList{start, "@0", done, allDone} << QStringList{"不存在：@1"} << 0;
    // The job's one error is about the engine; the command names each
    // document left unconverted.
    QTest::newRow("no engine starts") << two << QList<int>() << -1 << -1 << -1 << 0 << QStringList{start}
                                      << QStringList{"启动失败", "未转换：@0", "未转换：@1"} << 1;
    // The job names each document it cannot convert without a new engine;
    // the command adds nothing.
    const QString noRestart = QStringLiteral("办公引擎无法重新启动（启动失败），未转换：");
    QTest::newRow("no new engine after one died")
        << QStringList{QStringLiteral("a.doc"), QStringLiteral("b.doc"), QStringLiteral("gone.doc"),
                       QStringLiteral("c.doc")}
        << QList<int>{2} << -1 << -1 << 0 << 1 << QStringList{start, "@0", allDone}
        << QStringList{"fake engine died", noRestart + "@1", "不存在：@2", noRestart + "@3"} << 1;
}

void tst_CommandLine::reportAndExitStatus()
{
    QFETCH(QStringList, documents);
    QFETCH(QList<int>, missing);
    QFETCH(int, failsToSave);
    QFETCH(int, failsToClose);
    QFETCH(int, enginesDieOn);
    QFETCH(int, workingEngines);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList paths;
    for (int i = 0; i < documents.size(); ++i) {
        paths << folder.filePath(documents.at(i));
        QVERIFY(missing.contains(i) || TestFiles::touch(paths.last()));
    }
    // The engine is handed Word's form of a path.
    const auto enginePath = [&paths](int index) { return QString(paths.at(index)).replace('/', '\\'); };
    const std::shared_ptr<FakeOfficeScript> script = FakeOfficeScript::create();
    if (failsToSave >= 0)
        script->failOn(FakeOfficeScript::SaveActiveAs, enginePath(failsToSave), QStringLiteral("坏文件"));
    if (failsToClose >= 0)
        script->failOn(FakeOfficeScript::CloseActive, enginePath(failsToClose), QStringLiteral("无法关闭"));
    if (enginesDieOn >= 0)
        script->dieOn(FakeOfficeScript::OpenForSaving, enginePath(enginesDieOn));
    if (workingEngines >= 0)
        script->failStartsAfter(workingEngines, QStringLiteral("启动失败"));
    const auto expand = [&paths](QStringList expected) {
        const QRegularExpression reference(QStringLiteral("@(\\d+)"));
        for (QString &line : expected) {
            const QRegularExpressionMatch match = reference.match(line);
            if (match.hasMatch())
                line.replace(match.capturedStart(), match.capturedLength(),
                             PathText::display(paths.at(match.captured(1).toInt())));
        }
        return expected;
    };

    const Run run = runCommand(paths, script->factory());
    QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts), expand(out));
    QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts), expand(err));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(script->destroyed(), script->created());
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
