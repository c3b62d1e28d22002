#include "LibreOfficeConverter.h"

#include "ChildProcess.h"
#include "EncryptedDocument.h"
#include "EngineFolder.h"
#include "EngineSandbox.h"
#include "FilterChoice.h"
#include "LibreOfficeProcess.h"
#include "OfficeEngineError.h"
#include "SafeOutput.h"
#include "public/FsPath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// A seeded profile starts at once; should its records not match, the first
// start exits with the restart code (its shell wrapper would start again).
constexpr int MaxRuns = 3;

LibreOfficeConverter::Result refusal(LibreOfficeConverter::Result::Kind kind, const QString &reason)
{
    LibreOfficeConverter::Result result;
    result.kind = kind;
    result.reason = reason;
    return result;
}

} // namespace

LibreOfficeConverter::LibreOfficeConverter(const QString &programDir)
    : m_programDir(programDir)
{
}

LibreOfficeConverter::Result LibreOfficeConverter::convert(const QString &path, const QString &fileName,
                                                          const OutputFormat &format, const QString &detected,
                                                          int timeoutMs, const std::function<bool()> &stopRequested) const
{
    const bool confined = EngineSandbox::isEnabled();
    if (confined && !EngineSandbox::unavailableReason().isEmpty())
        return refusal(Result::SandboxUnavailable, EngineSandbox::unavailableReason());
    QElapsedTimer timer;
    timer.start();
    const QString source = QFileInfo(fsPath(path)).absoluteFilePath();
    if (!QFileInfo(source).isFile())
        return refusal(Result::NoDocument, QStringLiteral("文件不存在或不是普通文件"));
    // The converter would wait for a password no one can type.
    if (EncryptedDocument::isEncrypted(source))
        return refusal(Result::DocumentRefused, EncryptedDocument::refusal(path));
    // What is at the name now is what the output may replace; a file that
    // appears while the converter runs stays.
    SafeOutput::Target output;
    try {
        output = SafeOutput::checkTarget(fileName, OutputOrigin::document(source));
    } catch (const OfficeEngineError &e) {
        return refusal(Result::TargetRefused, e.text());
    }
    // Its pipes go with it, also those of a run that was killed.
    EngineFolder work(EngineFolder::Converter);
    if (!work.isValid())
        return refusal(Result::WorkFolderFailed, work.errorString());
    if (!EngineFolder::makeRunFolders(work.path()))
        return refusal(Result::WorkFolderFailed, QStringLiteral("无法建立转换器的运行文件夹"));
    // Killed, should it run on, before its folder goes.
    ChildProcess converter;
    const QString out = work.filePath(QStringLiteral("out"));
    const auto inside = [&](const QString &outside) {
        return confined ? EngineSandbox::insidePath(work.path(), outside) : outside;
    };
    // Confined, it sees a copy in its own folder, under the same name.
    QString input = source;
    if (confined) {
        input = EngineSandbox::handIn(work.path(), QStringLiteral("1"), source);
        if (input.isEmpty())
            return refusal(Result::WorkFolderFailed, QStringLiteral("无法复制到转换器的临时文件夹"));
    }

    const QString profileUrl = QUrl::fromLocalFile(inside(work.filePath(QStringLiteral("profile")))).toString(QUrl::FullyEncoded);
    LibreOfficeProcess::seedProfile(m_programDir, work.filePath(QStringLiteral("profile")));
    // The input is absolute, so a name that starts with "-" is never taken
    // for an option.
    QStringList arguments;
    const QString contentRefusal = FilterChoice::choose(source, detected, confined).refusal;
    if (!contentRefusal.isEmpty())
        return refusal(Result::DocumentRefused, contentRefusal);
    const QString filter = FilterChoice::forConverter(source, detected, confined);
    if (!filter.isEmpty())
        arguments << QStringLiteral("--infilter=") + filter;
    arguments << QStringLiteral("--convert-to") << format.convertTo() << QStringLiteral("--outdir") << inside(out)
              << inside(input);
    const qint64 memoryLimit = confined ? EngineSandbox::budget().memoryBytes : 0;
    bool overBudget = false;
    const auto stopOrOverBudget = [&]() {
        if (stopRequested && stopRequested())
            return true;
        overBudget = memoryLimit > 0 && EngineSandbox::residentBytes(converter.processId()) > memoryLimit;
        return overBudget;
    };

    int exitCode = -1;
    for (int runs = 0; runs < MaxRuns; ++runs) {
        try {
            converter.launch(m_programDir + QStringLiteral("/soffice.bin"), profileUrl,
                             inside(work.filePath(QStringLiteral("tmp"))), arguments, confined ? work.path() : QString());
        } catch (const OfficeEngineError &e) {
            return refusal(Result::LaunchFailed, e.text());
        }
        const ChildProcess::Wait wait = converter.waitForExit(static_cast<int>(timeoutMs - timer.elapsed()), stopOrOverBudget);
        if (wait != ChildProcess::Wait::Exited) {
            converter.kill();
            if (wait == ChildProcess::Wait::TimedOut)
                return refusal(Result::TimedOut, QStringLiteral("转换器在 %1 秒内没有结束").arg(timeoutMs / 1000.0));
            if (overBudget)
                return refusal(Result::OverBudget, QStringLiteral("转换器超出了内存限制"));
            return refusal(Result::Stopped, QStringLiteral("转换已停止"));
        }
        exitCode = converter.exitCode();
        if (exitCode != LibreOfficeProcess::RestartExitCode)
            break;
    }
    // The converter names its output after the source; it is the only file.
    const QFileInfoList made = QDir(out).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (exitCode != 0)
        return refusal(Result::ConverterFailed, QStringLiteral("转换器失败（%1）").arg(converter.exitDescription()));
    if (made.size() != 1)
        return refusal(Result::ConverterFailed, QStringLiteral("转换器写出了 %1 个文件").arg(made.size()));
    const QString taken = confined ? EngineSandbox::takeFile(work.path(), made.first().absoluteFilePath())
                                   : made.first().absoluteFilePath();
    if (taken.isEmpty())
        return refusal(Result::OutputRefused, QStringLiteral("转换器的输出不是它自己的文件"));
    // Into place the way the engine's own outputs go: whole, and never
    // over a link or a file the user may not write. LibreOffice's text
    // filter writes a line end even for an empty document, so an empty
    // text output is a failed write.
    Result result;
    try {
        SafeOutput::checkWritten(taken, format.outputCheck(), true, fileName);
        result.installedAs = SafeOutput::install(taken, output);
    } catch (const OfficeEngineError &e) {
        return refusal(Result::OutputRefused, e.text());
    }
    return result;
}
