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
    // programDir: the LibreOffice folder holding soffice.bin.
    explicit LibreOfficeConverter(const QString &programDir);

    // Converts `path` to `format` and writes the result to fileName,
    // replacing what is there. The converter is killed after timeoutMs, or
    // as soon as stopRequested() says so. True only when the converter made
    // a whole file of the format, checked as the engine's own outputs are,
    // and it is now at fileName.
    // installedAs: the name the output took (see SafeOutput::install).
    // It runs confined as the engine does (EngineSandbox), on a copy of the
    // document, with the import filter FilterChoice gives for `detected`
    // (the filter the engine found), and is killed when it goes over its
    // memory budget.
    bool convert(const QString &path, const QString &fileName, const OutputFormat &format, const QString &detected,
                 int timeoutMs, const std::function<bool()> &stopRequested, QString *installedAs = nullptr) const;

private:
    QString m_programDir;
};
