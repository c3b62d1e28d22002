#include "LibreOfficeConverter.h"

#include "ChildProcess.h"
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

} // namespace

LibreOfficeConverter::LibreOfficeConverter(const QString &programDir)
    : m_programDir(programDir)
{
}

bool LibreOfficeConverter::convert(const QString &path, const QString &fileName, const OutputFormat &format,
                                   const QString &detected, int timeoutMs, const std::function<bool()> &stopRequested,
                                   QString *installedAs) const
{
    const bool confined = EngineSandbox::isEnabled();
    if (confined && !EngineSandbox::unavailableReason().isEmpty())
        return false;
    QElapsedTimer timer;
    timer.start();
    const QString source = QFileInfo(fsPath(path)).absoluteFilePath();
    if (!QFileInfo(source).isFile())
        return false;
    // What is at the name now is what the output may replace; a file that
    // appears while the converter runs stays.
    SafeOutput::Target output;
    try {
        output = SafeOutput::checkTarget(fileName, OutputOrigin::document(source));
    } catch (const OfficeEngineError &) {
        return false;
    }
    // Its pipes go with it, also those of a run that was killed.
    EngineFolder work(EngineFolder::Converter);
    if (!work.isValid() || !EngineFolder::makeRunFolders(work.path()))
        return false;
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
            return false;
    }

    const QString profileUrl = QUrl::fromLocalFile(inside(work.filePath(QStringLiteral("profile")))).toString(QUrl::FullyEncoded);
    LibreOfficeProcess::seedProfile(m_programDir, work.filePath(QStringLiteral("profile")));
    // The input is absolute, so a name that starts with "-" is never taken
    // for an option.
    QStringList arguments;
    if (!FilterChoice::choose(source, detected, confined).refusal.isEmpty())
        return false;
    const QString filter = FilterChoice::forConverter(source, detected, confined);
    if (!filter.isEmpty())
        arguments << QStringLiteral("--infilter=") + filter;
    arguments << QStringLiteral("--convert-to") << format.convertTo() << QStringLiteral("--outdir") << inside(out)
              << inside(input);
    const qint64 memoryLimit = confined ? EngineSandbox::budget().memoryBytes : 0;
    const auto stopOrOverBudget = [&]() {
        return (stopRequested && stopRequested())
               || (memoryLimit > 0 && EngineSandbox::residentBytes(converter.processId()) > memoryLimit);
    };

    int exitCode = -1;
    for (int runs = 0; runs < MaxRuns; ++runs) {
        try {
            converter.launch(m_programDir + QStringLiteral("/soffice.bin"), profileUrl,
                             inside(work.filePath(QStringLiteral("tmp"))), arguments, confined ? work.path() : QString());
        } catch (const OfficeEngineError &) {
            return false;
        }
        if (converter.waitForExit(static_cast<int>(timeoutMs - timer.elapsed()), stopOrOverBudget)
            != ChildProcess::Wait::Exited) {
            converter.kill();
            return false;
        }
        exitCode = converter.exitCode();
        if (exitCode != LibreOfficeProcess::RestartExitCode)
            break;
    }
    // The converter names its output after the source; it is the only file.
    const QFileInfoList made = QDir(out).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (exitCode != 0 || made.size() != 1)
        return false;
    const QString taken = confined ? EngineSandbox::takeFile(work.path(), made.first().absoluteFilePath())
                                   : made.first().absoluteFilePath();
    if (taken.isEmpty())
        return false;
    // Into place the way the engine's own outputs go: whole, and never
    // over a link or a file the user may not write. LibreOffice's text
    // filter writes a line end even for an empty document, so an empty
    // text output is a failed write.
    try {
        SafeOutput::checkWritten(taken, format.outputCheck(), true, fileName);
        const QString installed = SafeOutput::install(taken, output);
        if (installedAs)
            *installedAs = installed;
    } catch (const OfficeEngineError &) {
        return false;
    }
    return true;
}
