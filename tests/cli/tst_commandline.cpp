#include "FakeOfficeScript.h"
#include "TestFiles.h"
#include "SummaryLine.h"
#include "OurOutput.h"
#include "cli/CommandLine.h"
#include "cli/ConvertCommand.h"
#include "cli/ExitStatus.h"
#include "job/fileTpye.h"
#include "public/PathText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#endif

// The command line's answers that need no office engine: the help, the
// version, every refusal of bad arguments and the sum of reports, run on
// the built program; the documents a command collects (lists, shards); and
// the command's messages, report and exit status for a job, run in this
// process on the scripted engine.
Q_DECLARE_METATYPE(PdfOptions)

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helpAndVersion_data();
    void helpAndVersion();
    void windowOrCommandLine_data();
    void windowOrCommandLine();
    void badArguments_data();
    void badArguments();
    void pdfOptionsReachTheEngine_data();
    void pdfOptionsReachTheEngine();
    void filesFrom_data();
    void filesFrom();
    void filesFromStandardInput();
    void shardsSplitTheDocuments_data();
    void shardsSplitTheDocuments();
    void reportAndExitStatus_data();
    void reportAndExitStatus();
    void skipDone_data();
    void skipDone();
    void skipDoneWhereNoRecordIsKept_data();
    void skipDoneWhereNoRecordIsKept();
    void sumOfReports_data();
    void sumOfReports();
    void recordsCarryTheKey();
    void sameDocumentOnce_data();
    void sameDocumentOnce();
    void undecodableNameIsADocumentNotConverted_data();
    void undecodableNameIsADocumentNotConverted();
    void closedStandardStreams_data();
    void closedStandardStreams();

private:
    QTemporaryDir m_tmp;
    // What a name holds before a --skip-done run.
    enum Holding { OursHeld, UsersHeld, OursTouched, OtherDocumentsHeld, OursBesideUsers };
};

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runTarvel(const QStringList &arguments, const QString &workingFolder, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(TARVEL_BINARY), arguments);
    process.write(input);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    // UTF-8 whatever the code page: a pipe is no console.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
#ifdef Q_OS_WIN
    // Windows' text streams end lines with CR LF.
    run.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    run.err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return run;
}

// Windows refuses control characters in a file name.
bool fileSystemTakes(const QString &name)
{
#ifdef Q_OS_WIN
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return false;
    }
#else
    Q_UNUSED(name);
#endif
    return true;
}

// Runs the command in this process with its standard streams caught;
// `configure` sets its options.
Run runCommand(const QStringList &filePathList, const OfficeEngineFactory &engineFactory,
               const QString &newType = fileTpye::txt,
               const std::function<void(ConvertCommand &)> &configure = std::function<void(ConvertCommand &)>())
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
        ConvertCommand command(filePathList, newType, 65001, engineFactory);
        if (configure)
            configure(command);
        run.exitCode = command.exec();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    run.out = QString::fromUtf8(TestFiles::readAll(out.fileName()));
    run.err = QString::fromUtf8(TestFiles::readAll(err.fileName()));
    return run;
}

// The documents `tarvel <arguments>` would convert, collected in this
// process; a refusal's text when it would convert nothing.
QStringList collected(const QStringList &arguments, QString *refusal = nullptr)
{
    const CommandLine commandLine(QStringList{QStringLiteral("tarvel")} + arguments);
    if (refusal)
        *refusal = commandLine.errorText();
    return commandLine.action() == CommandLine::Convert ? commandLine.filePathList() : QStringList();
}

// Each record of a report as "outcome[:reason] engine", engine 0 for none.
QStringList recordsOf(const QString &report, QStringList *paths = nullptr, QStringList *outputs = nullptr)
{
    QStringList records;
    for (const QByteArray &line : TestFiles::readAll(report).split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        QString text = record.value(QStringLiteral("outcome")).toString(QStringLiteral("<none>"));
        if (!record.value(QStringLiteral("reason")).isNull())
            text += QLatin1Char(':') + record.value(QStringLiteral("reason")).toString();
        records << text + QLatin1Char(' ') + QString::number(record.value(QStringLiteral("engine")).toInt());
        if (paths)
            *paths << record.value(QStringLiteral("path")).toString();
        if (outputs)
            *outputs << record.value(QStringLiteral("output")).toString();
    }
    return records;
}

// A .docx output that passes the check --skip-done puts it through: a run
// over documents that have one needs no engine.
QByteArray wholeDocx()
{
    return QByteArray("PK\x03\x04", 4) + QByteArray(100, 'z') + QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
}

// A document and, beside it, its whole docx output as the engine leaves it.
bool makeDone(const QString &document)
{
    QString output = document;
    output.replace(QRegularExpression(QStringLiteral("\\.doc$")), QStringLiteral(".docx"));
    return TestFiles::touch(document) && OurOutput::write(output, wholeDocx(), document);
}

// Whether outputs made in `folder` keep the record of their document, for
// --skip-done to find them done without a report.
bool keepsOrigins(const QString &folder)
{
    const QString document = folder + QStringLiteral("/probe.doc");
    QString output = document;
    output.chop(3);
    output += QStringLiteral("docx");
    const bool kept = makeDone(document) && OurOutput::isOurs(output, document);
    QFile::remove(document);
    QFile::remove(output);
    return kept;
}

// The JSON objects of a report's lines.
QList<QJsonObject> linesOf(const QString &report)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : TestFiles::readAll(report).split('\n')) {
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    }
    return objects;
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

    const QString usage = QStringLiteral(
        "tarvel convert --to 类型 [--from 类型] [--encoding 代码页] [--engines 个数] [--timeout 秒数]");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << usage;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << usage;
    // Help wins over whatever else is wrong.
    QTest::newRow("help beside a bad --to")
        << QStringList{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("odt"), QStringLiteral("--help")}
        << usage;
    QTest::newRow("--help names the cluster options") << QStringList{QStringLiteral("--help")}
                                                      << QStringLiteral("[--files-from 列表 [--null]] [--shard K/N] [--report 报告] [--skip-done]");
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

void tst_CommandLine::windowOrCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program
    QTest::addColumn<bool>("ifWindow");
    QTest::addColumn<QStringList>("paths"); // for the window's field

    QTest::newRow("none") << QStringList{} << true << QStringList{};
    QTest::newRow("the launcher") << QStringList{"--desktop"} << true << QStringList{};
    QTest::newRow("open with, one file") << QStringList{"--desktop", "/文档/年度 报告.docx"} << true
                                         << QStringList{"/文档/年度 报告.docx"};
    QTest::newRow("open with, two files") << QStringList{"--desktop", "/a.doc", "/b.doc"} << true
                                          << QStringList{"/a.doc", "/b.doc"};
    QTest::newRow("a file without the launcher's flag") << QStringList{"/a.doc"} << false << QStringList{"/a.doc"};
    QTest::newRow("a command with the flag") << QStringList{"--desktop", "convert"} << false << QStringList{"convert"};
    QTest::newRow("the check with the flag") << QStringList{"--desktop", "check"} << false << QStringList{"check"};
    QTest::newRow("an option with the flag") << QStringList{"--desktop", "--to", "pdf"} << false
                                             << QStringList{"--to", "pdf"};
    QTest::newRow("convert") << QStringList{"convert", "--to", "pdf", "a.doc"} << false
                             << QStringList{"convert", "--to", "pdf", "a.doc"};
}

// Decided before the application object exists: the window needs a
// display, the command line must not.
void tst_CommandLine::windowOrCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ifWindow);
    QFETCH(QStringList, paths);
    const QStringList all = QStringList{QStringLiteral("tarvel")} + arguments;
    QCOMPARE(CommandLine::startsWindow(all), ifWindow);
    QCOMPARE(CommandLine::windowPaths(all), paths);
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
    QTest::newRow("--output-dir without a folder")
        << QStringList{convert, to, txt, QStringLiteral("--output-dir="), doc} << QStringLiteral("--output-dir 需要文件夹");
    QTest::newRow("--output-dir naming a file")
        << QStringList{convert, to, txt, QStringLiteral("--output-dir"), doc, doc}
        << QStringLiteral("--output-dir 不是文件夹：") + doc;
    QTest::newRow("bad --encoding")
        << QStringList{convert, to, txt, QStringLiteral("--encoding"), QStringLiteral("utf8"), doc}
        << QStringLiteral("--encoding 应为");
    QTest::newRow("bad --engines")
        << QStringList{convert, to, txt, QStringLiteral("--engines"), QStringLiteral("-1"), doc}
        << QStringLiteral("--engines 应为");
    const QString pdf = QStringLiteral("pdf");
    QTest::newRow("--comments neither 0 nor 1")
        << QStringList{convert, to, pdf, QStringLiteral("--comments"), QStringLiteral("yes"), doc}
        << QStringLiteral("--comments 应为 0 或 1：yes");
    QTest::newRow("--tagged neither 0 nor 1")
        << QStringList{convert, to, pdf, QStringLiteral("--tagged"), QStringLiteral("2"), doc}
        << QStringLiteral("--tagged 应为 0 或 1：2");
    QTest::newRow("--pdfa past 3") << QStringList{convert, to, pdf, QStringLiteral("--pdfa"), QStringLiteral("4"), doc}
                                   << QStringLiteral("--pdfa 应为 0 到 3 的整数：4");
    QTest::newRow("--image-quality 0")
        << QStringList{convert, to, pdf, QStringLiteral("--image-quality"), QStringLiteral("0"), doc}
        << QStringLiteral("--image-quality 应为 1 到 100 的整数：0");
    QTest::newRow("--image-quality past 100")
        << QStringList{convert, to, pdf, QStringLiteral("--image-quality"), QStringLiteral("101"), doc}
        << QStringLiteral("--image-quality 应为 1 到 100 的整数：101");
    QTest::newRow("--max-image-resolution below 0")
        << QStringList{convert, to, pdf, QStringLiteral("--max-image-resolution"), QStringLiteral("-1"), doc}
        << QStringLiteral("--max-image-resolution 应为 0 到 2400 的整数：-1");
    QTest::newRow("--max-image-resolution past 2400")
        << QStringList{convert, to, pdf, QStringLiteral("--max-image-resolution"), QStringLiteral("2401"), doc}
        << QStringLiteral("--max-image-resolution 应为 0 到 2400 的整数：2401");
    QTest::newRow("--update-fields without convert") << QStringList{QStringLiteral("--update-fields")}
                                                     << QStringLiteral("--update-fields 只用于 convert");
    QTest::newRow("--pdfa without convert") << QStringList{QStringLiteral("--pdfa"), QStringLiteral("1")}
                                            << QStringLiteral("--pdfa 只用于 convert");
    QTest::newRow("--no-sandbox without convert") << QStringList{QStringLiteral("--no-sandbox")}
                                                  << QStringLiteral("--no-sandbox 只用于 convert");
    QTest::newRow("--timeout of nothing")
        << QStringList{convert, to, txt, QStringLiteral("--timeout"), QStringLiteral("0"), doc}
        << QStringLiteral("--timeout 应为");
    QTest::newRow("--timeout not a number")
        << QStringList{convert, to, txt, QStringLiteral("--timeout"), QStringLiteral("2m"), doc}
        << QStringLiteral("--timeout 应为");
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
    const QString shard = QStringLiteral("--shard");
    QTest::newRow("shard past the count") << QStringList{convert, to, txt, shard, QStringLiteral("3/3"), doc}
                                          << QStringLiteral("--shard 应为 K/N");
    QTest::newRow("shard of no shards") << QStringList{convert, to, txt, shard, QStringLiteral("0/0"), doc}
                                        << QStringLiteral("--shard 应为 K/N");
    QTest::newRow("shard not a fraction") << QStringList{convert, to, txt, shard, QStringLiteral("1"), doc}
                                          << QStringLiteral("--shard 应为 K/N");
    QTest::newRow("--null without a list") << QStringList{convert, to, txt, QStringLiteral("--null"), doc}
                                           << QStringLiteral("--null 只用于 --files-from");
    QTest::newRow("a list that does not read")
        << QStringList{convert, to, txt, QStringLiteral("--files-from"), QStringLiteral("无此列表")}
        << QStringLiteral("无法读取列表 无此列表");
    QTest::newRow("standard input twice")
        << QStringList{convert, to, txt, QStringLiteral("--files-from"), QStringLiteral("-"),
                       QStringLiteral("--files-from"), QStringLiteral("-")}
        << QStringLiteral("标准输入只能读一次");
    QTest::newRow("report without reports") << QStringList{QStringLiteral("report")}
                                            << QStringLiteral("report 需要至少一个报告文件");
    QTest::newRow("convert options with report")
        << QStringList{QStringLiteral("report"), shard, QStringLiteral("0/2"), doc} << QStringLiteral("--shard 只用于 convert");
    const QString check = QStringLiteral("check");
    QTest::newRow("check with a path") << QStringList{check, doc} << QStringLiteral("check 不需要路径：文档/a.doc");
    QTest::newRow("convert options with check") << QStringList{check, QStringLiteral("--no-sandbox"), to, txt}
                                                << QStringLiteral("--to 只用于 convert");
    QTest::newRow("--desktop with check") << QStringList{check, QStringLiteral("--desktop")}
                                          << QStringLiteral("--desktop 只用于打开窗口");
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

void tst_CommandLine::filesFrom_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("ifNul");
    QTest::addColumn<QStringList>("expected");

    // Relative to the working folder of the run, as `find` writes them.
    QTest::newRow("lines") << QByteArray("名单/a b.doc\n名单/ lead.doc\n\n名单/c.docx\n") << false
                           << QStringList{"名单/a b.doc", "名单/ lead.doc", "名单/c.docx"};
    QTest::newRow("lines written on Windows") << QByteArray("名单/a b.doc\r\n名单/c.docx\r\n") << false
                                              << QStringList{"名单/a b.doc", "名单/c.docx"};
    QTest::newRow("NUL-separated, a line break in a name")
        << QByteArrayLiteral("名单/行\n断.doc\0名单/trail .doc\0名单/a b.doc") << true
        << QStringList{"名单/行\n断.doc", "名单/trail .doc", "名单/a b.doc"};
    // A folder in the list is scanned as a folder argument is: what the
    // scan finds is joined to it with the system's separator.
    QTest::newRow("a folder") << QByteArray("名单/c.docx\n名单/子\n") << false
                              << QStringList{"名单/c.docx", "名单/子" + QString(QDir::separator()) + "d.doc"};
}

void tst_CommandLine::filesFrom()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, ifNul);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const QString &name : expected) {
        if (!fileSystemTakes(name))
            QSKIP("This file system has no such name");
    }
    for (const char *name : {"名单/a b.doc", "名单/ lead.doc", "名单/c.docx", "名单/行\n断.doc", "名单/trail .doc",
                             "名单/子/d.doc"}) {
        const QString path = folder.filePath(QString::fromUtf8(name));
        QVERIFY(!fileSystemTakes(path) || TestFiles::touch(path));
    }
    const QString listFile = folder.filePath(QStringLiteral("list"));
    // Names in a list are in the system's code page.
    QVERIFY(TestFiles::writeFile(listFile, QString::fromUtf8(list.constData(), list.size()).toLocal8Bit()));

    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    QStringList arguments{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"),
                          QStringLiteral("--from"), QStringLiteral("doc"), QStringLiteral("--files-from"), listFile};
    if (ifNul)
        arguments << QStringLiteral("--null");
    QString refusal;
    const QStringList documents = collected(arguments, &refusal);
    QVERIFY(QDir::setCurrent(working));
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(documents, expected);
}

void tst_CommandLine::filesFromStandardInput()
{
    // Read from standard input, checked like any other path.
    const Run run = runTarvel({QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"),
                               QStringLiteral("--files-from"), QStringLiteral("-")},
                              m_tmp.path(), QStringLiteral("文档/a.doc\n缺少 的.doc\n").toLocal8Bit());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("不存在：缺少 的.doc")), qPrintable(run.err));
}

void tst_CommandLine::shardsSplitTheDocuments_data()
{
    QTest::addColumn<int>("count");
    for (const int count : {1, 2, 3, 7})
        QTest::addRow("%d shards", count) << count;
}

void tst_CommandLine::shardsSplitTheDocuments()
{
    QFETCH(int, count);

    // One archive, mounted at two places; a listed file beside it.
    QTemporaryDir hostA;
    QTemporaryDir hostB;
    QVERIFY(hostA.isValid() && hostB.isValid());
    const auto add = [&](const QString &name) {
        return TestFiles::touch(hostA.filePath(QStringLiteral("档案/") + name))
            && TestFiles::touch(hostB.filePath(QStringLiteral("挂载点/深/") + name));
    };
    for (int i = 0; i < 40; ++i)
        QVERIFY(add(QStringLiteral("%1/第%2号.doc").arg(i % 4).arg(i)));
    const QString listed = hostA.filePath(QStringLiteral("另/单独.doc"));
    QVERIFY(TestFiles::touch(listed));

    const auto shard = [&](const QString &folder, int index) {
        QStringList arguments{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"),
                              QStringLiteral("--from"), QStringLiteral("doc"), folder};
        if (folder.startsWith(hostA.path()))
            arguments << listed;
        arguments << QStringLiteral("--shard") << QStringLiteral("%1/%2").arg(index).arg(count);
        return collected(arguments);
    };
    // A document's name below the folder it was found in.
    const auto below = [](const QStringList &paths, const QString &folder) {
        QStringList names;
        for (const QString &path : paths)
            names << (path.startsWith(folder) ? path.mid(folder.size()) : path);
        return names;
    };
    const QString folderA = hostA.filePath(QStringLiteral("档案"));
    const QString folderB = hostB.filePath(QStringLiteral("挂载点/深"));
    const QStringList all = collected({QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"),
                                       QStringLiteral("--from"), QStringLiteral("doc"), folderA, listed});
    QCOMPARE(all.size(), 41);

    QList<QStringList> before;
    QStringList together;
    for (int index = 0; index < count; ++index) {
        const QStringList mine = shard(folderA, index);
        // Every shard keeps the list's order.
        QStringList inOrder = all;
        inOrder.erase(std::remove_if(inOrder.begin(), inOrder.end(),
                                     [&mine](const QString &path) { return !mine.contains(path); }),
                      inOrder.end());
        QCOMPARE(mine, inOrder);
        // Another host, another mount point: the same documents.
        QStringList sameNames = below(mine, folderA);
        sameNames.removeAll(listed);
        QCOMPARE(below(shard(folderB, index), folderB), sameNames);
        before << mine;
        together += mine;
    }
    // Each document in exactly one shard.
    std::sort(together.begin(), together.end());
    QStringList sortedAll = all;
    std::sort(sortedAll.begin(), sortedAll.end());
    QCOMPARE(together, sortedAll);
    if (count > 1) {
        for (const QStringList &mine : before)
            QVERIFY2(mine.size() < all.size(), "one shard took everything");
    }

    // Files added to the archive join some shard; nothing else moves.
    QStringList added;
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("%1/新%2.doc").arg(i % 5).arg(i);
        QVERIFY(add(name));
        // The scan joins what it finds to the folder as given, with the
        // system's separator.
        added << folderA + QDir::separator() + QDir::toNativeSeparators(name);
    }
    for (int index = 0; index < count; ++index) {
        QStringList moved = shard(folderA, index);
        for (const QString &path : before.at(index))
            QVERIFY2(moved.removeOne(path), qPrintable(path));
        for (const QString &path : moved)
            QVERIFY2(added.contains(path), qPrintable(path));
    }
}

void tst_CommandLine::pdfOptionsReachTheEngine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("comments");
    QTest::addColumn<bool>("tagged");
    QTest::addColumn<int>("pdfa");
    QTest::addColumn<PdfOptions>("fieldsAndPictures");

    // Fields as the document has them, pictures as they are.
    const PdfOptions asTheyAre;
    PdfOptions refreshedAndSmaller;
    refreshedAndSmaller.updateFields = true;
    refreshedAndSmaller.imageQuality = 60;
    refreshedAndSmaller.maxImageResolution = 150;
    QTest::newRow("defaults") << QStringList{} << true << true << 0 << asTheyAre;
    QTest::newRow("all three") << QStringList{"--comments", "0", "--tagged", "0", "--pdfa", "1"} << false << false << 1
                               << asTheyAre;
    QTest::newRow("fields and pictures")
        << QStringList{"--update-fields", "--image-quality", "60", "--max-image-resolution", "150"} << true << true << 0
        << refreshedAndSmaller;
#ifdef Q_OS_WIN
    // Word's export offers PDF/A-1 alone: refused before anything starts.
    QTest::newRow("PDF/A-3 from Word") << QStringList{"--pdfa", "3"} << true << true << -1 << asTheyAre;
#else
    QTest::newRow("PDF/A-3") << QStringList{"--pdfa", "3"} << true << true << 3 << asTheyAre;
#endif
}

void tst_CommandLine::pdfOptionsReachTheEngine()
{
    QFETCH(QStringList, options);
    QFETCH(bool, comments);
    QFETCH(bool, tagged);
    QFETCH(int, pdfa);
    QFETCH(PdfOptions, fieldsAndPictures);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString document = folder.filePath(QStringLiteral("a.docx"));
    QVERIFY(TestFiles::touch(document));
    const CommandLine commandLine(QStringList{QStringLiteral("tarvel"), QStringLiteral("convert"), QStringLiteral("--to"),
                                              QStringLiteral("pdf")}
                                  + options + QStringList{document});
    if (pdfa < 0) {
        QCOMPARE(commandLine.action(), CommandLine::BadArguments);
        QCOMPARE(commandLine.errorText(), QStringLiteral("Word 只能导出 PDF/A-1（pdfa=1），不能导出 PDF/A-3"));
        return;
    }
    QVERIFY2(commandLine.errorText().isEmpty(), qPrintable(commandLine.errorText()));

    const std::shared_ptr<FakeOfficeScript> script = FakeOfficeScript::create();
    const Run run = runCommand({document}, script->factory(), fileTpye::pdf, [&commandLine](ConvertCommand &command) {
        command.setPdfOptions(commandLine.pdfOptions());
    });
    QCOMPARE(run.exitCode, 0);
    const QList<PdfOptions> given = script->pdfOptions();
    QVERIFY(!given.isEmpty());
    for (const PdfOptions &options : given) {
        QCOMPARE(options.comments, comments);
        QCOMPARE(options.tagged, tagged);
        QCOMPARE(options.pdfa, pdfa);
        QCOMPARE(options.updateFields, fieldsAndPictures.updateFields);
        QCOMPARE(options.imageQuality, fieldsAndPictures.imageQuality);
        QCOMPARE(options.maxImageResolution, fieldsAndPictures.maxImageResolution);
    }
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
    // The report's record of each document, in order: "outcome[:reason]
    // engine" (engine 0: none had it).
    QTest::addColumn<QStringList>("records");

    const QString start = QStringLiteral("开始转换");
    const QString done = QStringLiteral("完成！");
    const QString allDone = QStringLiteral("All done！");
    const QStringList two{QStringLiteral("a.doc"), QStringLiteral("b.docx")};

    QTest::newRow("all converted") << two << QList<int>() << -1 << -1 << -1 << -1
                                   << QStringList{start, "@0", done, "@1", done, allDone} << QStringList() << 0
                                   << QStringList{"converted 1", "converted 1"};
    QTest::newRow("one fails") << two << QList<int>() << 0 << -1 << -1 << -1
                               << QStringList{start, "@0", "@1", done, allDone} << QStringList{"坏文件"} << 1
                               << QStringList{"failed 1", "converted 1"};
    // Written whole before the close failed: converted.
    QTest::newRow("converted, then not closed")
        << two << QList<int>() << -1 << 0 << -1 << -1 << QStringList{start, "@0", "@1", done, allDone}
        << QStringList{"无法关闭"} << 0 << QStringList{"converted 1", "converted 1"};
    // Checked before the start, gone since: said, but not counted. No
    // engine worked on it.
    QTest::newRow("gone before its turn") << two << QList<int>{0} << -1 << -1 << -1 << -1
                                          << QStringList{start, "@1", done, allDone} << QStringList{"不存在：@0"} << 0
                                          << QStringList{"skipped:missing 0", "converted 1"};
    // Each message stays one line, in the job's messages and the command's.
    QTest::newRow("control characters in names")
        << QStringList{QStringLiteral("甲\n乙.doc"), QStringLiteral("丙\t丁.doc")} << QList<int>{1} << -1 << -1 << -1
        << -1 << QStringList{start, "@0", done, allDone} << QStringList{"不存在：@1"} << 0
        << QStringList{"converted 1", "skipped:missing 0"};
    // The job's one error is about the engine; the command names each
    // document left unconverted.
    QTest::newRow("no engine starts") << two << QList<int>() << -1 << -1 << -1 << 0 << QStringList{start}
                                      << QStringList{"启动失败", "未转换：@0", "未转换：@1"} << 1
                                      << QStringList{"not-reached 0", "not-reached 0"};
    // The job names each document it cannot convert without a new engine;
    // the command adds nothing.
    const QString noRestart = QStringLiteral("办公引擎无法重新启动（启动失败），未转换：");
    QTest::newRow("no new engine after one died")
        << QStringList{QStringLiteral("a.doc"), QStringLiteral("b.doc"), QStringLiteral("gone.doc"),
                       QStringLiteral("c.doc")}
        << QList<int>{2} << -1 << -1 << 0 << 1 << QStringList{start, "@0", allDone}
        << QStringList{"fake engine died", noRestart + "@1", "不存在：@2", noRestart + "@3"} << 1
        << QStringList{"engine-died 1", "not-reached 0", "skipped:missing 0", "not-reached 0"};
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
    QFETCH(QStringList, records);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList paths;
    for (int i = 0; i < documents.size(); ++i) {
        if (!fileSystemTakes(documents.at(i)))
            QSKIP("This file system has no such name");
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

    // A report that holds a record already: the run appends to it.
    const QString report = folder.filePath(QStringLiteral("报告.jsonl"));
    const QByteArray earlier("{\"path\":\"earlier.doc\",\"outcome\":\"failed\"}\n");
    QVERIFY(TestFiles::writeFile(report, earlier));
    const Run run = runCommand(paths, script->factory(), fileTpye::txt,
                               [&report](ConvertCommand &command) {
                                   // One engine: the records' engine numbers are fixed.
                                   command.setEngines(1);
                                   command.setReport(report);
                               });
    // The run's summary comes last.
    const QStringList outLines = run.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(withoutSummary(outLines).size(), outLines.size() - 1);
    QCOMPARE(withoutSummary(outLines), expand(out));
    QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts), expand(err));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(script->destroyed(), script->created());

    QVERIFY(TestFiles::readAll(report).startsWith(earlier));
    QStringList recordPaths;
    const QStringList written = recordsOf(report, &recordPaths);
    QVERIFY2(written.mid(1) == records, qPrintable(written.join(QLatin1Char('|'))));
    QCOMPARE(recordPaths.mid(1), paths);
}

void tst_CommandLine::skipDone_data()
{
    // What is at the plain output name of a.doc to docx beforehand (and at
    // its "_new" name), and whether the document changed since.
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<QByteArray>("outputBytes");
    QTest::addColumn<int>("holding");
    QTest::addColumn<bool>("ifDocumentChanged");
    // The record and the output the run reports; whether the engine opened
    // the document.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("reportedOutput");
    QTest::addColumn<bool>("ifOpened");

    const QByteArray whole = QByteArray("PK\x03\x04", 4) + QByteArray(100, 'z') + QByteArray("PK\x05\x06", 4)
        + QByteArray(18, '\0');
    const QByteArray cutOff = whole.left(60);

    QTest::newRow("our whole output") << "a.docx" << whole << int(OursHeld) << false << "skipped:done 0" << "a.docx"
                                      << false;
    // The document changed since: converted again, and the output-name
    // rule keeps the older file.
    QTest::newRow("ours, the document changed since")
        << "a.docx" << whole << int(OursHeld) << true << "converted 1" << "a_new.docx" << true;
    QTest::newRow("ours, cut off") << "a.docx" << cutOff << int(OursHeld) << false << "converted 1" << "a_new.docx"
                                   << true;
    QTest::newRow("ours, empty") << "a.docx" << QByteArray() << int(OursHeld) << false << "converted 1"
                                 << "a_new.docx" << true;
    // Whole, newer than the document, and not ours: content proves nothing.
    QTest::newRow("the user's whole file") << "a.docx" << whole << int(UsersHeld) << false << "converted 1"
                                           << "a_new.docx" << true;
    QTest::newRow("ours, changed since") << "a.docx" << whole << int(OursTouched) << false << "converted 1"
                                         << "a_new.docx" << true;
    QTest::newRow("another document's output") << "a.docx" << whole << int(OtherDocumentsHeld) << false
                                               << "converted 1" << "a_new.docx" << true;
    // The plain name is free: the output goes there.
    QTest::newRow("only a _new output") << "a_new.docx" << whole << int(OursHeld) << false << "converted 1"
                                        << "a.docx" << true;
    // The plain name holds the user's file, so the output is the "_new" one.
    QTest::newRow("our _new output beside the user's file")
        << "a_new.docx" << whole << int(OursBesideUsers) << false << "skipped:done 0" << "a_new.docx" << false;
}

void tst_CommandLine::skipDone()
{
    QFETCH(QString, outputName);
    QFETCH(QByteArray, outputBytes);
    QFETCH(int, holding);
    QFETCH(bool, ifDocumentChanged);
    QFETCH(QString, record);
    QFETCH(QString, reportedOutput);
    QFETCH(bool, ifOpened);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString document = folder.filePath(QStringLiteral("a.doc"));
    const QString output = folder.filePath(outputName);
    QVERIFY(TestFiles::touch(document));
    // Made a day ago, the output since.
    QVERIFY(TestFiles::setModified(document, QDateTime::currentDateTimeUtc().addDays(-1)));
    const QString other = folder.filePath(QStringLiteral("a.odt"));
    QVERIFY(TestFiles::touch(other));
    switch (holding) {
    case UsersHeld:
        QVERIFY(TestFiles::writeFile(output, outputBytes));
        break;
    case OtherDocumentsHeld:
        QVERIFY(OurOutput::write(output, outputBytes, other));
        break;
    case OursBesideUsers:
        QVERIFY(TestFiles::writeFile(folder.filePath(QStringLiteral("a.docx")), "the user's"));
        Q_FALLTHROUGH();
    default:
        QVERIFY(OurOutput::write(output, outputBytes, document));
        if (!OurOutput::isOurs(output, document))
            QSKIP("This file system keeps no record of where a file came from");
        break;
    }
    if (holding == OursTouched)
        QVERIFY(TestFiles::setModified(output, QDateTime::currentDateTimeUtc()));
    if (ifDocumentChanged)
        QVERIFY(TestFiles::writeFile(document, "changed"));

    const std::shared_ptr<FakeOfficeScript> script = FakeOfficeScript::create();
    const QString report = folder.filePath(QStringLiteral("report.jsonl"));
    const Run run = runCommand({document}, script->factory(), fileTpye::docx, [&report](ConvertCommand &command) {
        command.setReport(report);
        command.setSkipDone(true);
    });
    // Done before counts as converted.
    QCOMPARE(run.exitCode, 0);
    QStringList outputs;
    QCOMPARE(recordsOf(report, nullptr, &outputs), QStringList{record});
    QCOMPARE(outputs, QStringList{QDir::toNativeSeparators(folder.filePath(reportedOutput))});
    bool opened = false;
    for (const FakeOfficeScript::Call &call : script->calls())
        opened = opened || call.operation == FakeOfficeScript::OpenForSaving;
    QCOMPARE(opened, ifOpened);
    // Nothing left to do: no engine was started for it.
    if (!ifOpened) {
        QCOMPARE(script->created(), 0);
        const QStringList outLines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(withoutSummary(outLines), QStringList{QStringLiteral("已转换过，跳过 1 个文档")});
        QVERIFY2(isSummaryLine(outLines.last(), 0, 0, 1), qPrintable(run.out));
    }
    QCOMPARE(TestFiles::readAll(output), outputBytes);
}

void tst_CommandLine::skipDoneWhereNoRecordIsKept_data()
{
    // The report's record of a.doc's earlier output, if any; "%size" and
    // "%time" stand for the output's as they are.
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("record");

    const QString converted = QStringLiteral(
        R"({"path":"%doc","key":"%doc","outcome":"converted","reason":null,"output":"%out","outputSize":%size,"outputTime":%time})");
    QTest::newRow("converted, output as recorded") << converted << "skipped:done 0";
    QTest::newRow("no report line") << QString() << "converted 1";
    QTest::newRow("output changed since") << QString(converted).replace("%size", "1%size") << "converted 1";
    QTest::newRow("failed since")
        << converted + QStringLiteral("\n") + R"({"path":"%doc","key":"%doc","outcome":"failed","output":null})"
        << "converted 1";
}

// On a file system that keeps no record of where a file came from, only a
// record of the run's report shows an output for ours: content never does.
void tst_CommandLine::skipDoneWhereNoRecordIsKept()
{
    QFETCH(QString, earlier);
    QFETCH(QString, record);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString document = folder.filePath(QStringLiteral("a.doc"));
    const QString output = folder.filePath(QStringLiteral("a.docx"));
    QVERIFY(TestFiles::touch(document));
    QVERIFY(TestFiles::setModified(document, QDateTime::currentDateTimeUtc().addDays(-1)));
    QVERIFY(TestFiles::writeFile(output, wholeDocx()));
    const QFileInfo written(output);
    earlier.replace("%doc", document)
        .replace("%out", output)
        .replace("%size", QString::number(written.size()))
        .replace("%time", QString::number(written.lastModified().toMSecsSinceEpoch()));
    const QString report = folder.filePath(QStringLiteral("report.jsonl"));
    QVERIFY(TestFiles::writeFile(report, earlier.isEmpty() ? QByteArray() : earlier.toUtf8() + '\n'));

    OutputOrigin::setRecordsKeptForTesting(false);
    const std::shared_ptr<FakeOfficeScript> script = FakeOfficeScript::create();
    const Run run = runCommand({document}, script->factory(), fileTpye::docx, [&report](ConvertCommand &command) {
        command.setReport(report);
        command.setSkipDone(true);
    });
    OutputOrigin::setRecordsKeptForTesting(true);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(recordsOf(report).constLast(), record);
    QCOMPARE(script->created(), record.startsWith("converted") ? 1 : 0);
    QCOMPARE(TestFiles::readAll(output), wholeDocx());
}

void tst_CommandLine::sumOfReports_data()
{
    // Two reports, and the table and exit status of summing them in order.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("ifWarned");

    const QByteArray a0 = R"({"path":"a.doc","outcome":"stopped","reason":null,"output":null,"message":null,"engine":1})";
    const QByteArray b0 = R"({"path":"b.doc","outcome":"converted","reason":null,"output":"b.txt","message":null,"engine":2})";
    const QByteArray c0 = R"({"path":"c.doc","outcome":"failed","reason":null,"output":null,"message":"坏","engine":1})";
    const QByteArray a1 = R"({"path":"a.doc","outcome":"converted","reason":null,"output":"a.txt","message":null,"engine":1})";
    const QByteArray b1 = R"({"path":"b.doc","outcome":"skipped","reason":"done","output":"b.txt","message":null,"engine":null})";
    const QByteArray d1 = R"({"path":"d.doc","outcome":"skipped","reason":"missing","output":null,"message":null,"engine":null})";

    // A run cut short, and the same shard run again: each document as it
    // ended last.
    QTest::newRow("a shard run again") << a0 + '\n' + b0 + '\n' << b1 + '\n' + a1 + '\n' + d1 + '\n'
                                       << "converted              1\nskipped: done          1\nskipped: missing       1\ntotal                  3\n"
                                       << 0 << false;
    QTest::newRow("one document failed") << b0 + '\n' + c0 + '\n' << a1 + '\n'
                                         << "converted              2\nfailed                 1\ntotal                  3\n" << 1 << false;
    // Killed while it wrote: the cut line is passed over, and the sum
    // cannot say every document was converted.
    QTest::newRow("a cut line") << a1 + '\n' + b0.left(20) << QByteArray()
                                << "converted              1\ntotal                  1\n" << 1 << true;
}

void tst_CommandLine::sumOfReports()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, table);
    QFETCH(int, exitCode);
    QFETCH(bool, ifWarned);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(TestFiles::writeFile(folder.filePath(QStringLiteral("0.jsonl")), first));
    QVERIFY(TestFiles::writeFile(folder.filePath(QStringLiteral("1.jsonl")), second));
    const Run run = runTarvel({QStringLiteral("report"), QStringLiteral("0.jsonl"), QStringLiteral("1.jsonl")},
                              folder.path());
    QCOMPARE(run.out, table);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.err.contains(QStringLiteral("0.jsonl 第 2 行不是报告记录")), ifWarned);
}

// One folder under two mount points (here two copies at two places), each
// run with --skip-done and one report: every record names the document by
// the key --shard hashes, and the sum counts each document once.
void tst_CommandLine::recordsCarryTheKey()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keepsOrigins(folder.path()))
        QSKIP("This file system keeps no record of where a file came from");
    const QStringList names{QStringLiteral("a.doc"), QStringLiteral("报告/2024/b.doc")};
    for (const QString &place : {QStringLiteral("mnt/甲/档案"), QStringLiteral("挂载/乙")}) {
        for (const QString &name : names)
            QVERIFY(makeDone(folder.filePath(place + QLatin1Char('/') + name)));
    }
    QVERIFY(makeDone(folder.filePath(QStringLiteral("另/单独.doc"))));
    const QStringList convert{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("docx"),
                              QStringLiteral("--from"), QStringLiteral("doc"), QStringLiteral("--skip-done"),
                              QStringLiteral("--report"), QStringLiteral("R.jsonl")};
    QCOMPARE(runTarvel(convert + QStringList{QStringLiteral("mnt/甲/档案"), QStringLiteral("另/单独.doc")},
                       folder.path()).exitCode, 0);
    QCOMPARE(runTarvel(convert + QStringList{folder.filePath(QStringLiteral("挂载/乙"))}, folder.path()).exitCode, 0);

    QStringList keys;
    for (const QJsonObject &record : linesOf(folder.filePath(QStringLiteral("R.jsonl"))))
        keys << record.value(QStringLiteral("key")).toString();
    // Below the folder it was found in, "/" between folders; a document
    // named directly is its own key, as written.
    QCOMPARE(keys, (QStringList{"a.doc", "报告/2024/b.doc", "另/单独.doc", "a.doc", "报告/2024/b.doc"}));
    // Right after the path.
    QVERIFY(TestFiles::readAll(folder.filePath(QStringLiteral("R.jsonl")))
                .startsWith("{\"path\":\"mnt/甲/档案/a.doc\",\"key\":\"a.doc\",\"outcome\":"));

    const Run sum = runTarvel({QStringLiteral("report"), QStringLiteral("R.jsonl")}, folder.path());
    QCOMPARE(sum.out, QStringLiteral("skipped: done          3\ntotal                  3\n"));
    QCOMPARE(sum.exitCode, 0);
}

void tst_CommandLine::sameDocumentOnce_data()
{
    // What `tarvel convert --from doc …` is given, relative to a folder
    // with a.doc, b.doc, sub/c.doc, a link to a.doc and a hard link to
    // b.doc; what it converts, each with its key.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("expected");

    const QString inSub = QStringLiteral("sub") + QDir::separator() + QStringLiteral("c.doc");
    QTest::newRow("named in every way")
        << QStringList{"a.doc", "a.doc", "link-to-a.doc", "sub", "sub/c.doc", "./b.doc", "b.doc"} << QByteArray()
        << QStringList{"a.doc a.doc", inSub + " c.doc", "./b.doc ./b.doc"};
    // Found in a folder first: the folder's key stays, so the file has
    // one shard whichever name came second.
    QTest::newRow("a folder, then its file") << QStringList{"sub", "sub/c.doc"} << QByteArray()
                                             << QStringList{inSub + " c.doc"};
    QTest::newRow("a list naming one file four times")
        << QStringList{} << QByteArray("a.doc\na.doc\n./a.doc\nsub/../a.doc\n") << QStringList{"a.doc a.doc"};
    QTest::newRow("a hard link") << QStringList{"b.doc", "hard-b.doc"} << QByteArray() << QStringList{"b.doc b.doc"};
}

void tst_CommandLine::sameDocumentOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, list);
    QFETCH(QStringList, expected);

#ifdef Q_OS_WIN
    QSKIP("wine makes no links");
#else
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char *name : {"a.doc", "b.doc", "sub/c.doc"})
        QVERIFY(TestFiles::touch(folder.filePath(QString::fromUtf8(name))));
    if (!QFile::link(folder.filePath(QStringLiteral("a.doc")), folder.filePath(QStringLiteral("link-to-a.doc")))
        || ::link(QFile::encodeName(folder.filePath(QStringLiteral("b.doc"))).constData(),
                  QFile::encodeName(folder.filePath(QStringLiteral("hard-b.doc"))).constData())
            != 0)
        QSKIP("This file system has no links");
    QStringList options{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("txt"),
                        QStringLiteral("--from"), QStringLiteral("doc")};
    if (!list.isEmpty()) {
        QVERIFY(TestFiles::writeFile(folder.filePath(QStringLiteral("list")), list));
        options << QStringLiteral("--files-from") << QStringLiteral("list");
    }

    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    const CommandLine commandLine(QStringList{QStringLiteral("tarvel")} + options + arguments);
    QList<CommandLine> shards;
    for (int index = 0; index < 3; ++index)
        shards << CommandLine(QStringList{QStringLiteral("tarvel")} + options + arguments
                              + QStringList{QStringLiteral("--shard"), QStringLiteral("%1/3").arg(index)});
    QVERIFY(QDir::setCurrent(working));
    QVERIFY2(commandLine.errorText().isEmpty(), qPrintable(commandLine.errorText()));
    QStringList documents;
    for (const DocumentList::Entry &entry : commandLine.documents().documents())
        documents << entry.path + QLatin1Char(' ') + entry.key;
    QCOMPARE(documents, expected);

    // The shards together take each document once.
    QStringList together;
    for (const CommandLine &shard : qAsConst(shards)) {
        for (const DocumentList::Entry &entry : shard.documents().documents())
            together << entry.path + QLatin1Char(' ') + entry.key;
    }
    std::sort(together.begin(), together.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(together, expected);
#endif
}

void tst_CommandLine::undecodableNameIsADocumentNotConverted_data()
{
    QTest::addColumn<bool>("ifListed");
    QTest::newRow("found in a folder") << false;
    QTest::newRow("named in a list") << true;
}

// GBK bytes on a UTF-8 system name a file no QString can reach: it is one
// document not converted, said once, recorded and counted, and the others
// are converted (here: found done, so that no engine is needed).
void tst_CommandLine::undecodableNameIsADocumentNotConverted()
{
    QFETCH(bool, ifListed);
#ifdef Q_OS_WIN
    Q_UNUSED(ifListed);
    QSKIP("Windows names are UTF-16: every one decodes");
#else
    if (QTextCodec::codecForLocale()->mibEnum() != 106)
        QSKIP("The locale's file names are not UTF-8");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keepsOrigins(folder.path()))
        QSKIP("This file system keeps no record of where a file came from");
    QVERIFY(makeDone(folder.filePath(QStringLiteral("g/a.doc"))));
    const QByteArray gbk("\xb1\xa8\xb8\xe6.doc");
    // By its bytes: no QString names it.
    const int bad = ::open((QFile::encodeName(folder.filePath(QStringLiteral("g"))) + '/' + gbk).constData(),
                           O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(bad >= 0);
    ::close(bad);
    const QString shown = QStringLiteral("g/\\xB1\\xA8\\xB8\\xE6.doc");
    const QString message = QStringLiteral("文件名编码无法识别，无法转换：") + shown;

    QStringList arguments{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("docx"),
                          QStringLiteral("--from"), QStringLiteral("doc"), QStringLiteral("--skip-done"),
                          QStringLiteral("--report"), QStringLiteral("R.jsonl")};
    if (ifListed) {
        QVERIFY(TestFiles::writeFile(folder.filePath(QStringLiteral("list")), "g/a.doc\ng/" + gbk + '\n'));
        arguments << QStringLiteral("--files-from") << QStringLiteral("list");
    } else {
        arguments << QStringLiteral("g");
    }
    const Run run = runTarvel(arguments, folder.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, message + QLatin1Char('\n'));

    const QList<QJsonObject> records = linesOf(folder.filePath(QStringLiteral("R.jsonl")));
    QCOMPARE(records.size(), 2);
    const QJsonObject failed = records.first();
    QCOMPARE(failed.value(QStringLiteral("path")).toString(), shown);
    QCOMPARE(failed.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    QCOMPARE(failed.value(QStringLiteral("message")).toString(), message);
    // Its escapes are no folder separators.
    QCOMPARE(failed.value(QStringLiteral("key")).toString(), ifListed ? shown : shown.mid(2));
    QCOMPARE(records.last().value(QStringLiteral("reason")).toString(), QStringLiteral("done"));

    const Run sum = runTarvel({QStringLiteral("report"), QStringLiteral("R.jsonl")}, folder.path());
    QCOMPARE(sum.out, QStringLiteral("skipped: done          1\nfailed                 1\ntotal                  2\n"));
    QCOMPARE(sum.exitCode, 1);
#endif
}

void tst_CommandLine::closedStandardStreams_data()
{
    // Shell redirections the program is started with, its arguments after
    // `tarvel`, and what must come of it.
    QTest::addColumn<QString>("redirections");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    // The report's lines are records only, this many.
    QTest::addColumn<int>("records");

    const QStringList convert{"convert", "--to", "docx", "--skip-done", "--report", "R.jsonl"};
    // Opened on descriptor 1, the report would get the messages as well.
    QTest::newRow("output and input closed") << "<&- >&-" << convert + QStringList{"a.doc", "b.doc"} << 0 << ""
                                             << 2;
    QTest::newRow("a list read from a closed input")
        << "<&-" << QStringList{"convert", "--to", "docx", "--files-from", "-"} << 2
        << "tarvel: 无法读取列表 -：标准输入已关闭\n" << -1;
    QTest::newRow("a report read from a closed input")
        << "<&-" << QStringList{"report", "-"} << 2 << "tarvel: 无法读取报告 -：标准输入已关闭\n" << -1;
    // A device has no end to seek to; Qt must not say so.
    QTest::newRow("a report on /dev/null") << "" << QStringList{"convert", "--to", "docx", "--skip-done", "--report",
                                                                "/dev/null", "a.doc"}
                                           << 0 << "" << -1;
}

void tst_CommandLine::closedStandardStreams()
{
    QFETCH(QString, redirections);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(int, records);
#ifdef Q_OS_WIN
    QSKIP("Standard handles are no numbered descriptors here");
#endif
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keepsOrigins(folder.path()))
        QSKIP("This file system keeps no record of where a file came from");
    QVERIFY(makeDone(folder.filePath(QStringLiteral("a.doc"))));
    QVERIFY(makeDone(folder.filePath(QStringLiteral("b.doc"))));

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"),
                                                         QStringLiteral("exec \"$0\" \"$@\" ") + redirections,
                                                         QStringLiteral(TARVEL_BINARY)}
                                                 + arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(errors.left(err.isEmpty() ? errors.size() : err.size()), err);
    QCOMPARE(process.exitCode(), exitCode);
    if (records < 0)
        return;
    const QList<QByteArray> lines = TestFiles::readAll(folder.filePath(QStringLiteral("R.jsonl"))).split('\n');
    QCOMPARE(lines.size(), records + 1);
    for (const QByteArray &line : lines.mid(0, records))
        QVERIFY2(QJsonDocument::fromJson(line).object().value(QStringLiteral("reason")) == QStringLiteral("done"),
                 line.constData());
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
