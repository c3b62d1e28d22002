#pragma once

#include "OutputFormat.h"

#include <QString>

#include <functional>

// LibreOffice's own one-call converter (soffice.bin --convert-to), each run
// in a process, profile and TMPDIR of its own that go with the run. It
// copes with some documents that take a long-running engine down, so it is
// the engine's last resort for them.
class LibreOfficeConverter
{
public:
    // What a run came to: the output in place, or why there is none.
    struct Result
    {
        enum Kind {
            Converted,
            // The sandbox is on and cannot be made on this machine.
            SandboxUnavailable,
            // No regular file at the document's path.
            NoDocument,
            // The output's name cannot take an output (SafeOutput::checkTarget).
            TargetRefused,
            // The run's private folder, or the document's copy in it, could
            // not be made.
            WorkFolderFailed,
            // FilterChoice refuses what the document holds under its name,
            // or it opens only with a password (EncryptedDocument).
            DocumentRefused,
            LaunchFailed,
            TimedOut,
            Stopped,
            // Killed when it went over its memory budget.
            OverBudget,
            // It ended with an error, or without exactly one file.
            ConverterFailed,
            // What it wrote is no whole file of the format, or could not be
            // put in place.
            OutputRefused,
        };

        Kind kind = Converted;
        // Why, in words; empty when converted.
        QString reason;
        // The name the output took (see SafeOutput::install) when converted.
        QString installedAs;

        bool converted() const { return kind == Converted; }
    };

    // programDir: the LibreOffice folder holding soffice.bin.
    explicit LibreOfficeConverter(const QString &programDir);

    // Converts `path` to `format` and writes the result to fileName,
    // replacing what is there. The converter is killed after timeoutMs, or
    // as soon as stopRequested() says so. Converted only when the converter
    // made a whole file of the format, checked as the engine's own outputs
    // are, and it is now at fileName (or at the name installedAs says).
    // It runs confined as the engine does (EngineSandbox), on a copy of the
    // document, with the import filter FilterChoice gives for `detected`
    // (the filter the engine found), and is killed when it goes over its
    // memory budget.
    Result convert(const QString &path, const QString &fileName, const OutputFormat &format, const QString &detected,
                   int timeoutMs, const std::function<bool()> &stopRequested) const;

private:
    QString m_programDir;
};
