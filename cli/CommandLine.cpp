#include "CommandLine.h"

#include "CheckCommand.h"
#include "ConvertCommand.h"
#include "ExitStatus.h"
#include "ListFile.h"
#include "ReportSummary.h"
#include "ShardFilter.h"
#include "StandardStream.h"
#include "job/ConfigFolder.h"
#include "job/fileTpye.h"
#include "engine/DefaultOfficeEngine.h"
#include "engine/OutputFormat.h"
#include "public/FsPath.h"
#include "public/PathUtil.h"
#include "public/Public_ConfigOp.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// The window's [engine] office setting. Only read: a conversion from the
// command line leaves no settings file behind in the folder it runs in.
QString officeSetting()
{
    const QString fileName = configFolder() + QStringLiteral("config.ini");
    if (!QFileInfo::exists(fileName))
        return QStringLiteral("auto");
    Public_ConfigOp config(fileName);
    const ConfigResult read = config.ReadConfig(QStringLiteral("engine"), QStringLiteral("office"));
    const QString value = read.value(0).toBool() ? read.value(1).toString() : QString();
    return value.isEmpty() ? QStringLiteral("auto") : value;
}

void print(std::FILE *stream, const QString &text)
{
    StandardStream(stream).write(text);
}

// The whole text as an integer from low to high; value is left alone when
// it is not one.
bool readRange(const QString &text, int low, int high, int *value)
{
    bool ok = false;
    const int read = text.toInt(&ok);
    if (!ok || read < low || read > high)
        return false;
    *value = read;
    return true;
}

// The key of a name shown with its undecodable bytes escaped ("\xB1"):
// those backslashes separate no folders.
QString undecodableKey(const QString &shown, const QString &root)
{
    const QChar stand(0xE000);
    QString text = shown;
    text.replace(QLatin1Char('\\'), stand);
    QString folder = root;
    folder.replace(QLatin1Char('\\'), stand);
    return ShardFilter::keyOf(text, folder).replace(stand, QLatin1Char('\\'));
}

} // namespace

bool CommandLine::startsWindow(const QStringList &arguments)
{
    const QStringList rest = arguments.mid(1);
    if (rest.isEmpty())
        return true;
    // The launcher's entry: --desktop, then the files a file manager opens
    // with the program, if any.
    if (!rest.contains(desktopArgument()))
        return false;
    const QStringList paths = windowPaths(arguments);
    for (const QString &argument : rest) {
        if (argument != desktopArgument() && argument.startsWith(QLatin1Char('-')))
            return false;
    }
    return paths.isEmpty()
           || (paths.first() != QStringLiteral("convert") && paths.first() != QStringLiteral("report")
               && paths.first() != QStringLiteral("check"));
}

QStringList CommandLine::windowPaths(const QStringList &arguments)
{
    QStringList paths = arguments.mid(1);
    paths.removeAll(desktopArgument());
    return paths;
}

CommandLine::CommandLine(const QStringList &arguments)
{
    const Result parsed = parse(arguments);
    if (!parsed) {
        m_action = BadArguments;
        m_errorText = parsed.reason();
    }
}

QString CommandLine::usageText()
{
    return QStringLiteral(
        "用法：\n"
        "  tarvel [--desktop]\n"
        "  tarvel convert --to 类型 [--from 类型] [--encoding 代码页] [--engines 个数] [--timeout 秒数]\n"
        "         [--comments 0|1] [--tagged 0|1] [--pdfa 0-3] [--update-fields]\n"
        "         [--image-quality 1-100] [--max-image-resolution DPI]\n"
        "         [--files-from 列表 [--null]] [--shard K/N] [--report 报告] [--skip-done]\n"
        "         [--output-dir 文件夹] [--no-sandbox] 路径...\n"
        "  tarvel report 报告...\n"
        "  tarvel check [--no-sandbox]\n"
        "  tarvel --help | --version\n");
}

QString CommandLine::helpText()
{
    return usageText() + QStringLiteral(
        "\n"
        "不带参数时打开转换窗口，设置保存在当前文件夹的 config/ 中；带 --desktop\n"
        "（启动器的方式）时设置保存在用户的配置文件夹中（~/.config/tarvel/）。\n"
        "\n"
        "convert 不打开窗口，转换每个路径：路径是文件时转换该文件；是文件夹时转换\n"
        "其中（含子文件夹）所有 --from 类型的文件，与窗口的文件夹按钮相同。\n"
        "\n"
        "选项：\n"
        "  --to <类型>          目标类型：txt、docx、doc 或 pdf\n"
        "  --from <类型>        文件夹中要转换的文件类型：doc 或 docx（路径中有文件夹时必须给出）\n"
        "  --encoding <代码页>  txt 输出的代码页，默认 65001（UTF-8），936 为 GBK\n"
        "  --engines <个数>     同时工作的转换引擎个数，默认 0：本进程可用的处理器核数，不超过可用内存所容\n"
        "  --timeout <秒数>     一个文档的每次引擎调用的时间限制，默认 120；超时的文档不转换，\n"
        "                       引擎换新的继续\n"
        "  --comments <0|1>     PDF 中批注作为 PDF 注释、修订按文档显示的样子导出，默认 1\n"
        "                       0：导出接受全部修订后的文档，不含批注与修订标记\n"
        "  --tagged <0|1>       导出带标记（结构树）的 PDF，默认 1\n"
        "  --pdfa <0-3>         导出 PDF/A：1、2、3 为 PDF/A-1b、-2b、-3b，嵌入全部字体；默认 0 不是 PDF/A\n"
        "  --update-fields      导出 PDF 或 txt 前更新域、目录和索引；默认按文档保存时的样子导出\n"
        "  --image-quality <1-100>\n"
        "                       PDF 中图片的 JPEG 质量，默认 90\n"
        "  --max-image-resolution <DPI>\n"
        "                       PDF 中图片的最高分辨率，超过的缩小；默认 0 不缩小（最大 2400）\n"
        "  --files-from <列表>  再转换列表文件中的路径，每行一个（- 为标准输入）\n"
        "  --null               列表中的路径以 NUL 分隔（find -print0）\n"
        "  --shard <K/N>        只转换 N 份中的第 K 份（0 ≤ K < N），按文档相对路径的散列分份\n"
        "  --report <报告>      每个文档完成时向报告追加一行 JSON 记录\n"
        "  --skip-done          跳过已由本程序从该文档转换、此后未改动的文档\n"
        "  --output-dir <文件夹>\n"
        "                       结果写到该文件夹（不存在时创建），其中按所给文件夹下的子文件夹\n"
        "                       分开存放；直接给出的文件写在该文件夹中；默认写在源文件旁边\n"
        "  --no-sandbox         不隔离转换引擎（不安全：文档能读取您的文件、访问网络，且不受资源限制）\n"
        "  --desktop            打开窗口，设置保存在用户的配置文件夹中\n"
        "  -h, --help           显示本帮助\n"
        "  -v, --version        显示版本\n"
        "\n"
        "结果写在源文件旁边（或 --output-dir），扩展名为目标类型；该文件已存在时文件名加 \"_new\"。\n"
        "转换信息逐行写到标准输出，错误写到标准错误；标准错误是终端时显示进度行。\n"
        "Ctrl-C 在当前文档完成后停止，并关闭转换引擎。\n"
        "\n"
        "report 汇总一个或多个报告：按结果计数，同一文档以最后一条记录为准。\n"
        "\n"
        "check 检查本机能否转换：启动一个引擎，把一个内置的小文档转换成每种类型；\n"
        "通过时退出码为 0，否则为 1，并用一行说明缺少什么。\n"
        "\n"
        "退出码：0 全部转换成功（或已转换过）；1 有文档未转换；2 参数错误；130 被 Ctrl-C 中断；\n"
        "129 终端已关闭（SIGHUP）；141 标准输出已关闭；143 被 SIGTERM 中断。\n");
}

Result CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption desktop(desktopArgument().mid(2));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("type"));
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("type"));
    const QCommandLineOption encoding(QStringLiteral("encoding"), QString(), QStringLiteral("codepage"));
    const QCommandLineOption engines(QStringLiteral("engines"), QString(), QStringLiteral("count"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("seconds"));
    const QCommandLineOption filesFrom(QStringLiteral("files-from"), QString(), QStringLiteral("list"));
    const QCommandLineOption null(QStringLiteral("null"));
    const QCommandLineOption shard(QStringLiteral("shard"), QString(), QStringLiteral("K/N"));
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("file"));
    const QCommandLineOption skipDone(QStringLiteral("skip-done"));
    const QCommandLineOption outputDir(QStringLiteral("output-dir"), QString(), QStringLiteral("folder"));
    const QCommandLineOption noSandbox(QStringLiteral("no-sandbox"));
    const QCommandLineOption comments(QStringLiteral("comments"), QString(), QStringLiteral("0|1"));
    const QCommandLineOption tagged(QStringLiteral("tagged"), QString(), QStringLiteral("0|1"));
    const QCommandLineOption pdfa(QStringLiteral("pdfa"), QString(), QStringLiteral("level"));
    const QCommandLineOption updateFields(QStringLiteral("update-fields"));
    const QCommandLineOption imageQuality(QStringLiteral("image-quality"), QString(), QStringLiteral("1-100"));
    const QCommandLineOption maxImageResolution(QStringLiteral("max-image-resolution"), QString(), QStringLiteral("dpi"));
    parser.addOptions({help, version, desktop, to, from, encoding, engines, timeout, comments, tagged, pdfa, updateFields,
                       imageQuality, maxImageResolution, filesFrom, null, shard, report, skipDone, outputDir, noSandbox});

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        return Result::failure(unknown.isEmpty() ? parser.errorText()
                                 : QStringLiteral("未知选项：--%1").arg(unknown.first()));
    }
    if (parser.isSet(help)) {
        m_action = ShowHelp;
        return Result::ok();
    }
    if (parser.isSet(version)) {
        m_action = ShowVersion;
        return Result::ok();
    }

    QStringList positional = parser.positionalArguments();
    QStringList convertOptions;
    for (const QCommandLineOption *option :
         {&to, &from, &encoding, &engines, &timeout, &comments, &tagged, &pdfa, &updateFields, &imageQuality,
          &maxImageResolution, &filesFrom, &null, &shard, &report, &skipDone, &outputDir, &noSandbox}) {
        if (parser.isSet(*option))
            convertOptions << QStringLiteral("--") + option->names().constFirst();
    }
    const QString command = positional.value(0);
    // The check starts its engine the way convert would, sandbox or not.
    if (command == QStringLiteral("check"))
        convertOptions.removeAll(QStringLiteral("--no-sandbox"));
    if (command != QStringLiteral("convert") && !convertOptions.isEmpty()) {
        return Result::failure(QStringLiteral("%1 只用于 convert").arg(convertOptions.join(QStringLiteral("、"))));
    }
    if (positional.isEmpty()) {
        m_action = StartWindow;
        return Result::ok();
    }
    positional.removeFirst();
    if (command != QStringLiteral("convert") && command != QStringLiteral("report")
        && command != QStringLiteral("check")) {
        return Result::failure(QStringLiteral("未知命令：%1").arg(command));
    }
    if (parser.isSet(desktop)) {
        return Result::failure(QStringLiteral("--desktop 只用于打开窗口"));
    }
    if (command == QStringLiteral("check")) {
        if (!positional.isEmpty())
            return Result::failure(QStringLiteral("check 不需要路径：%1").arg(positional.first()));
        m_sandbox = !parser.isSet(noSandbox);
        m_action = CheckMachine;
        return Result::ok();
    }
    if (command == QStringLiteral("report")) {
        if (positional.isEmpty()) {
            return Result::failure(QStringLiteral("report 需要至少一个报告文件"));
        }
        m_reportFiles = positional;
        m_action = SumReports;
        return Result::ok();
    }

    // Letter case is forgiven on the command line; the job compares the
    // lower-case words it knows.
    m_newType = parser.value(to).toLower();
    if (!parser.isSet(to)) {
        return Result::failure(QStringLiteral("convert 需要 --to"));
    }
    if (!OutputFormat::forTypeWord(m_newType)) {
        return Result::failure(QStringLiteral("--to 应为 txt、docx、doc 或 pdf：%1").arg(parser.value(to)));
    }

    QString fromSuffix;
    if (parser.isSet(from)) {
        QString fromType = parser.value(from).toLower();
        if (fromType.startsWith(QLatin1Char('.')))
            fromType.remove(0, 1);
        if (fromType != fileTpye::doc && fromType != fileTpye::docx) {
            return Result::failure(QStringLiteral("--from 应为 doc 或 docx：%1").arg(parser.value(from)));
        }
        fromSuffix = QLatin1Char('.') + fromType;
    }

    if (parser.isSet(encoding)) {
        bool ok = false;
        m_txtEncoding = parser.value(encoding).toInt(&ok);
        if (!ok || m_txtEncoding <= 0) {
            return Result::failure(QStringLiteral("--encoding 应为代码页编号（如 65001、936）：%1").arg(parser.value(encoding)));
        }
    }

    if (parser.isSet(engines) && !readRange(parser.value(engines), 0, 64, &m_engines)) {
        return Result::failure(QStringLiteral("--engines 应为 0 到 64 的整数：%1").arg(parser.value(engines)));
    }

    m_docTimeout = TransThread::DefaultDocTimeout;
    if (parser.isSet(timeout) && !readRange(parser.value(timeout), 1, 86400, &m_docTimeout)) {
        return Result::failure(QStringLiteral("--timeout 应为 1 到 86400 的整数：%1").arg(parser.value(timeout)));
    }

    int flag = 0;
    if (parser.isSet(comments)) {
        if (!readRange(parser.value(comments), 0, 1, &flag)) {
            return Result::failure(QStringLiteral("--comments 应为 0 或 1：%1").arg(parser.value(comments)));
        }
        m_pdfOptions.comments = flag == 1;
    }
    if (parser.isSet(tagged)) {
        if (!readRange(parser.value(tagged), 0, 1, &flag)) {
            return Result::failure(QStringLiteral("--tagged 应为 0 或 1：%1").arg(parser.value(tagged)));
        }
        m_pdfOptions.tagged = flag == 1;
    }
    if (parser.isSet(pdfa) && !readRange(parser.value(pdfa), 0, PdfOptions::MaxPdfa, &m_pdfOptions.pdfa)) {
        return Result::failure(QStringLiteral("--pdfa 应为 0 到 3 的整数：%1").arg(parser.value(pdfa)));
    }
    m_pdfOptions.updateFields = parser.isSet(updateFields);
    if (parser.isSet(imageQuality) && !readRange(parser.value(imageQuality), 1, 100, &m_pdfOptions.imageQuality)) {
        return Result::failure(QStringLiteral("--image-quality 应为 1 到 100 的整数：%1").arg(parser.value(imageQuality)));
    }
    if (parser.isSet(maxImageResolution)
        && !readRange(parser.value(maxImageResolution), 0, PdfOptions::MaxImageResolution, &m_pdfOptions.maxImageResolution)) {
        return Result::failure(QStringLiteral("--max-image-resolution 应为 0 到 %1 的整数：%2")
                   .arg(PdfOptions::MaxImageResolution)
                   .arg(parser.value(maxImageResolution)));
    }
    // Refused before the first document, rather than once per document.
    const QString pdfRefusal = pdfOptionsRefusal(m_pdfOptions);
    if (m_newType == fileTpye::pdf && !pdfRefusal.isEmpty()) {
        return Result::failure(pdfRefusal);
    }

    ShardFilter shardFilter;
    if (parser.isSet(shard) && !shardFilter.parse(parser.value(shard))) {
        return Result::failure(QStringLiteral("--shard 应为 K/N，0 ≤ K < N：%1").arg(parser.value(shard)));
    }
    if (parser.isSet(null) && !parser.isSet(filesFrom)) {
        return Result::failure(QStringLiteral("--null 只用于 --files-from"));
    }
    QStringList undecodable;
    if (parser.isSet(filesFrom)) {
        const QStringList lists = parser.values(filesFrom);
        if (lists.count(QStringLiteral("-")) > 1) {
            return Result::failure(QStringLiteral("标准输入只能读一次：--files-from -"));
        }
        for (const QString &list : lists) {
            QStringList entries;
            const Result read = ListFile::read(list, parser.isSet(null) ? ListFile::Nul : ListFile::Lines, &entries,
                                               &undecodable);
            if (!read)
                return read;
            positional += entries;
        }
    } else if (positional.isEmpty()) {
        return Result::failure(QStringLiteral("convert 需要至少一个路径"));
    }
    if (parser.isSet(report)) {
        m_reportFile = parser.value(report);
        if (m_reportFile.isEmpty()) {
            return Result::failure(QStringLiteral("--report 需要文件名"));
        }
    }
    m_skipDone = parser.isSet(skipDone);
    if (parser.isSet(outputDir)) {
        m_outputDir = parser.value(outputDir);
        if (m_outputDir.isEmpty()) {
            return Result::failure(QStringLiteral("--output-dir 需要文件夹"));
        }
        const QFileInfo info(fsPath(m_outputDir));
        if (info.exists() && !info.isDir()) {
            return Result::failure(QStringLiteral("--output-dir 不是文件夹：%1").arg(m_outputDir));
        }
    }
    m_sandbox = !parser.isSet(noSandbox);
    const Result collected = collect(positional, undecodable, fromSuffix, shardFilter);
    if (collected)
        m_action = Convert;
    return collected;
}

Result CommandLine::collect(const QStringList &paths, const QStringList &undecodable, const QString &fromSuffix,
                          const ShardFilter &shard)
{
    // Every path is checked before anything runs: the job passes over a
    // path where nothing exists without a word, which here would end as a
    // success that converted nothing.
    DocumentList documents;
    for (const QString &path : paths) {
        const QFileInfo info(fsPath(path));
        if (info.isDir()) {
            if (fromSuffix.isEmpty()) {
                return Result::failure(QStringLiteral("%1 是文件夹：请用 --from doc 或 --from docx 指定要转换的文件类型").arg(path));
            }
            m_scannedFolders << path;
            QStringList unreadable;
            for (const QString &document : getFiles(path, fromSuffix, true, &unreadable))
                documents.add(document, ShardFilter::keyOf(document, path));
            for (const QString &shown : qAsConst(unreadable))
                documents.addUndecodable(shown, undecodableKey(shown, path));
        } else if (info.exists()) {
            documents.add(path, ShardFilter::keyOf(path, QString()));
        } else {
            return Result::failure(QStringLiteral("不存在：%1").arg(path));
        }
    }
    for (const QString &shown : undecodable)
        documents.addUndecodable(shown, undecodableKey(shown, QString()));
    // After the duplicates are gone, so that two names of one file cannot
    // land in two shards.
    documents.keepShard(shard);
    m_documents = documents;
    return Result::ok();
}

QStringList CommandLine::filePathList() const
{
    QStringList paths;
    for (const DocumentList::Entry &entry : m_documents.documents())
        paths << entry.path;
    return paths;
}

int CommandLine::exec()
{
    switch (m_action) {
    case ShowHelp:
        print(stdout, helpText());
        return ExitStatus::AllConverted;
    case ShowVersion:
        print(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                     QCoreApplication::applicationVersion()));
        return ExitStatus::AllConverted;
    case Convert: {
        ConvertCommand command(filePathList(), m_newType, m_txtEncoding);
        QStringList keys;
        for (const DocumentList::Entry &entry : m_documents.documents())
            keys << entry.key;
        command.setKeys(keys);
        command.setUndecodable(m_documents.undecodable());
        command.setEngines(m_engines);
        command.setOffice(officeSetting());
        command.setDocTimeout(m_docTimeout);
        command.setPdfOptions(m_pdfOptions);
        command.setReport(m_reportFile);
        command.setSkipDone(m_skipDone);
        if (!m_outputDir.isEmpty())
            command.setOutputFolder(OutputFolder(m_outputDir, m_scannedFolders));
        setSandboxEnabled(m_sandbox);
        return command.exec();
    }
    case SumReports: {
        ReportSummary summary;
        for (const QString &fileName : m_reportFiles) {
            const Result added = summary.add(fileName);
            if (!added) {
                print(stderr, QStringLiteral("tarvel: %1\n").arg(added.reason()));
                return ExitStatus::UsageError;
            }
        }
        for (const QString &warning : summary.warnings())
            print(stderr, QStringLiteral("tarvel: %1\n").arg(warning));
        print(stdout, summary.table());
        return summary.allConverted() ? ExitStatus::AllConverted : ExitStatus::SomeFailed;
    }
    case CheckMachine: {
        setSandboxEnabled(m_sandbox);
        const Result checked = CheckCommand(CheckCommand::thisMachine(officeSetting())).run();
        if (!checked) {
            print(stderr, QStringLiteral("tarvel: 检查失败：%1\n").arg(checked.reason()));
            return ExitStatus::SomeFailed;
        }
        print(stdout, QStringLiteral("检查通过：转换引擎已将检查文档转换为 docx、doc、txt 和 pdf\n"));
        return ExitStatus::AllConverted;
    }
    case StartWindow:
        // Only main() starts the window; reaching here is a caller's slip.
        return printRefusal(QStringLiteral("窗口不能从这里打开"));
    case BadArguments:
        break;
    }
    return printRefusal(m_errorText);
}

int CommandLine::printRefusal(const QString &text)
{
    print(stderr, QStringLiteral("tarvel: %1\n\n%2\n详见 tarvel --help\n").arg(text, usageText()));
    return ExitStatus::UsageError;
}
