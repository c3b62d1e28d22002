#pragma once

#include "OutputOrigin.h"

#include <QString>

// Puts an output the engine wrote into a private folder in its place in the
// user's folder, so that a failure never costs the user a file: a full
// disk, a name too long or a missing permission leaves no partial file and
// no file of ours behind, and an existing file is replaced only by a whole
// new one, only when it is a regular file the user may write, and never
// through a symbolic link.
//
// Every function throws OfficeEngineError with a SaveFailure text.
namespace SafeOutput {

enum class Format { Pdf, Text, Doc, Docx };

// An output's name as it was when the work began, and the document the
// output is made from: a file there then that is ours from that document
// is what the output may replace, and nothing else.
struct Target
{
    // As the engine was handed it, and as the file system takes it: made
    // once, when the name is checked.
    QString fileName;
    QString localPath;
    QByteArray local;
    OutputOrigin::Document document;
    // An output of this document is there, and may be replaced.
    bool existed = false;
    quint64 device = 0;
    quint64 inode = 0;
};

// Refuses, before any work is done, a name that cannot take an output: its
// folder is missing or not writable, the name is too long, what is there
// may not be replaced (a link, a folder, a device, a read-only file), or a
// "_new" name holds a file that is not ours from `document` (the output
// would have no other name to take). It also sweeps the folder of what
// writers which died while installing left there (OrphanSweep::sweepOnce).
Target checkTarget(const QString &fileName, const OutputOrigin::Document &document);

// Refuses an engine's file that is not a whole file of the format: empty,
// without the format's leading bytes, or cut short. A text file may be
// empty only when the document has no text.
void checkWritten(const QString &written, Format format, bool documentHasText, const QString &fileName);

// Copies `written` into the target's folder under a hidden temporary name,
// flushes it to the disk, records on it the document it was made from (see
// OutputOrigin) and only then renames it to the target's name. It replaces
// only the file that was there when the target was checked, while that is
// still ours from the document; a file that appeared since stays, and the
// output takes the name the output-name rule gives then: "_new" added to
// the stem, replacing only an output of the same document there (a name
// that is already a "_new" one is refused instead). Returns the name the
// output took, in the form of the target's name, and logs a WARNING when it
// is another one.
QString install(const QString &written, const Target &target);

// Called with the output's file-system name between writing the temporary
// output and renaming it into place, on the installing thread: lets a test
// put something at the name just then. Null by default.
void setBeforeRenameHook(void (*hook)(const QString &fileName));
// Called with the hidden temporary output's file-system name right after
// it is made, before its writer has locked it: lets a test sweep just then.
void setAfterCreateHook(void (*hook)(const QString &temporary));

} // namespace SafeOutput
