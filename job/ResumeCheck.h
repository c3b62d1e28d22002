#pragma once

#include "OutputFolder.h"

#include <QString>
#include <QStringList>

// Whether a document was converted by an earlier run (tarvel convert
// --skip-done, the window's skipDone setting): the file at the name the output-name rule gives it (the
// plain name, or the "_new" one when the plain name holds something else)
// is an output of this program made from this very document as it is now,
// unchanged since it was written (see OutputOrigin), and passes the check
// the engine puts each output through. Content alone never makes a file
// ours. A run over a folder that was partly done then converts only what
// is missing, and never makes a "_new" copy of an output of its own.
class ResumeCheck
{
public:
    enum Verdict {
        NotDone,
        Done,
        // A file is at the output's name, on a file system that keeps no
        // records of where files came from: only a report can tell.
        Unknown,
    };

    struct Result
    {
        Verdict verdict = NotDone;
        // The output's path (Done), or the name to look up in a report
        // (Unknown).
        QString output;
    };

    // `outputFolder`: where the run puts its outputs (beside the sources
    // when unset).
    static Result check(const QString &filePath, const QString &newType,
                        const OutputFolder &outputFolder = OutputFolder());
    // The names the output-name rule may give the document, in its order:
    // the plain one, then the "_new" one; none when it gives it no name.
    static QStringList outputNames(const QString &filePath, const QString &newType,
                                   const OutputFolder &outputFolder = OutputFolder());
};
