#pragma once

#include <QString>

// Whether a document was converted by an earlier run (tarvel convert
// --skip-done): its output under the plain name (never a "_new" one) is a
// regular file, not older than the document, and passes the check the
// engine puts each output through before it is put in place. A run over a
// folder that was partly done then converts only what is missing, and
// never makes a "_new" copy of an output of its own.
class ResumeCheck
{
public:
    // The plain output name of `filePath` (see OutputName) when that output
    // is done; empty otherwise.
    static QString doneOutput(const QString &filePath, const QString &newType);
};
