#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The command line's answers that need no office engine: the help, the
// version and every refusal of bad arguments, run on the built program.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helpAndVersion_data();
    void helpAndVersion();
    void badArguments_data();
    void badArguments();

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

    const QString usage = QStringLiteral("tarvel convert --to 类型 [--from 类型] [--encoding 代码页] 路径...");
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

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
