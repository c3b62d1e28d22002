#include "CheckCommand.h"

#include "engine/DefaultOfficeEngine.h"
#include "engine/EngineWatchdog.h"
#include "engine/OfficeEngineError.h"
#include "engine/WriterUi.h"
#include "public/FsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>
#include <QTemporaryDir>

#if defined(TARVEL_HAVE_LIBREOFFICE)
#include "engine/FontCoverage.h"
#include "engine/LibreOfficeEngine.h"
#endif
#if defined(Q_OS_UNIX)
#include "engine/EngineSandbox.h"
#endif

#include <memory>

namespace {

// Chinese and Latin, so that a lost encoding or font shows in the text
// that comes back.
const char sampleText[] = "Tarvel 检查：中文与 Latin 文字";

struct Target
{
    QString type;
    int fileFormat;
    int codePage;
};

// The document is made once as docx from a text, as Word's format is what
// the converter is handed; each other target is made from that docx.
const Target docxTarget{QStringLiteral("docx"), OfficeEngine::wdFormatXMLDocument, 0};
const Target fromDocx[] = {
    {QStringLiteral("doc"), OfficeEngine::wdFormatDocument97, 0},
    {QStringLiteral("txt"), OfficeEngine::wdFormatEncodedText, 65001},
    {QStringLiteral("pdf"), OfficeEngine::PdfFormat, 0},
};

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

// Runs one engine call under the watchdog: a failure says which target it
// was for and why.
Result limited(EngineWatchdog *watchdog, OfficeEngine *engine, int limitMs, const QString &type,
               const std::function<void()> &call)
{
    watchdog->arm(engine->processId(), limitMs, engine->budgetCheck());
    try {
        call();
    } catch (const OfficeEngineError &e) {
        if (watchdog->disarm() == EngineWatchdog::TimeLimit)
            return Result::failure(QStringLiteral("转换为 %1 超时（%2 秒）").arg(type).arg(limitMs / 1000.0));
        return Result::failure(QStringLiteral("转换为 %1 失败：%2").arg(type, e.text()));
    }
    if (watchdog->disarm() != EngineWatchdog::NotKilled)
        return Result::failure(QStringLiteral("转换为 %1 超时（%2 秒）").arg(type).arg(limitMs / 1000.0));
    return Result::ok();
}

Result checkOutput(const QString &type, const QString &fileName)
{
    QFile file(fsPath(fileName));
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return Result::failure(QStringLiteral("转换为 %1 没有写出结果").arg(type));
    const QByteArray bytes = file.readAll();
    if (type == QLatin1String("pdf") && !bytes.startsWith("%PDF-"))
        return Result::failure(QStringLiteral("转换为 pdf 的结果不是 PDF 文件"));
    if (type == QLatin1String("txt") && !QString::fromUtf8(bytes).contains(QString::fromUtf8(sampleText)))
        return Result::failure(QStringLiteral("转换为 txt 的结果与原文不符"));
    return Result::ok();
}

} // namespace

CheckCommand::Machine CheckCommand::thisMachine(const QString &office)
{
    Machine machine;
    machine.tempFolder = QDir::tempPath();
    machine.freeBytes = [](const QString &folder) { return QStorageInfo(folder).bytesAvailable(); };
#if defined(TARVEL_HAVE_LIBREOFFICE) && !defined(Q_OS_WIN)
    machine.programDir = LibreOfficeEngine::defaultProgramDir();
    machine.hasChineseFont = &FontCoverage::hasChineseFont;
#else
    // Word on Windows brings the system's fonts along.
    machine.hasChineseFont = [] { return true; };
#endif
    machine.engines = chooseOfficeEngine(office).factory;
    return machine;
}

CheckCommand::CheckCommand(Machine machine)
    : m_machine(std::move(machine))
{
}

Result CheckCommand::checkTempFolder() const
{
    const QString folder = m_machine.tempFolder;
    // QDir::tempPath() is empty when TMPDIR names a missing folder.
    if (folder.isEmpty() || !QFileInfo(fsPath(folder)).isDir())
        return Result::failure(QStringLiteral("临时文件夹不存在：%1")
                                   .arg(folder.isEmpty() ? qEnvironmentVariable("TMPDIR") : folder));
    const qint64 free = m_machine.freeBytes(folder);
    if (free < MinFreeBytes) {
        return Result::failure(QStringLiteral("临时文件夹空间不足：%1 只剩 %2 MB，转换至少需要 %3 MB")
                                   .arg(folder, megabytes(qMax<qint64>(free, 0)), megabytes(MinFreeBytes)));
    }
    return Result::ok();
}

Result CheckCommand::checkWriterInterface() const
{
    // Without them Writer crashes on documents with comments.
    if (WriterUi::isInstalled(m_machine.programDir))
        return Result::ok();
    return Result::failure(QStringLiteral("LibreOffice 缺少 Writer 的界面文件（%1）。"
                                          "请安装完整的 Writer：apt-get install --no-install-recommends libreoffice-writer")
                               .arg(WriterUi::folder(m_machine.programDir)));
}

Result CheckCommand::convertAll(OfficeEngine *engine, const QString &folder) const
{
    EngineWatchdog watchdog([] { return false; });
    const QString text = folder + QStringLiteral("/检查.txt");
    QFile file(fsPath(text));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(sampleText) + '\n') < 0 || !file.flush())
        return Result::failure(QStringLiteral("临时文件夹不可写：%1").arg(m_machine.tempFolder));
    file.close();

    const QString docx = folder + QStringLiteral("/检查.docx");
    auto save = [&](const QString &source, const Target &target, const QString &output) {
        Result done = limited(&watchdog, engine, m_callLimitMs, target.type, [&] {
            if (target.fileFormat == OfficeEngine::PdfFormat) {
                const OfficeEngine::Document document = engine->openForExport(source);
                engine->exportAsPdf(document, output);
                engine->closeWithoutSaving(document);
            } else {
                engine->openForSaving(source);
                engine->saveActiveAs(output, target.fileFormat, target.codePage);
                engine->closeActive();
            }
        });
        return done ? checkOutput(target.type, output) : done;
    };
    Result done = save(text, docxTarget, docx);
    for (const Target &target : fromDocx) {
        if (!done)
            break;
        done = save(docx, target, folder + QStringLiteral("/结果.") + target.type);
    }
    return done;
}

Result CheckCommand::run() const
{
    const Result temp = checkTempFolder();
    if (!temp)
        return temp;
    QTemporaryDir folder(m_machine.tempFolder + QStringLiteral("/tarvel-check-XXXXXX"));
    if (!folder.isValid())
        return Result::failure(QStringLiteral("临时文件夹不可写：%1").arg(m_machine.tempFolder));
#if defined(Q_OS_UNIX)
    if (EngineSandbox::isEnabled() && !EngineSandbox::unavailableReason().isEmpty())
        return Result::failure(EngineSandbox::refusal());
#endif

    std::unique_ptr<OfficeEngine> engine = m_machine.engines();
    if (!engine)
        return Result::failure(QStringLiteral("无法创建办公引擎"));
    try {
        engine->initialiseThread();
        engine->start();
    } catch (const OfficeEngineError &e) {
        return Result::failure(e.text());
    }
    // Once the engine runs: what it lacks beyond its program shows only
    // in some documents, so it is named here rather than left to them.
    Result done = m_machine.programDir.isEmpty() ? Result::ok() : checkWriterInterface();
    if (done && !m_machine.hasChineseFont()) {
        done = Result::failure(QStringLiteral("没有含中文字形的字体：文档中的中文在 PDF 中会显示为方框。"
                                              "请安装中文字体：apt-get install fonts-noto-cjk（或 fonts-wqy-microhei）"));
    }
    if (done)
        done = convertAll(engine.get(), folder.path());
    try {
        engine->quitWithoutSaving();
    } catch (const OfficeEngineError &e) {
        if (done)
            done = Result::failure(QStringLiteral("结束转换引擎失败：%1").arg(e.text()));
    }
    return done;
}
