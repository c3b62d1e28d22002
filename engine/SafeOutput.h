#pragma once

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

// An output's name as it was when the work began: whatever was there then
// is what the output-name rule chose to replace, and nothing else.
struct Target
{
    QString fileName;
    bool existed = false;
    quint64 device = 0;
    quint64 inode = 0;
};

// Refuses, before any work is done, a name that cannot take an output: its
// folder is missing or not writable, the name is too long, or what is
// there may not be replaced (a link, a folder, a device, a read-only file).
// The first time a process comes to a folder, it also removes the hidden
// temporary outputs that processes which died while installing left there.
Target checkTarget(const QString &fileName);

// Refuses an engine's file that is not a whole file of the format: empty,
// without the format's leading bytes, or cut short. A text file may be
// empty only when the document has no text.
void checkWritten(const QString &written, Format format, bool documentHasText, const QString &fileName);

// Copies `written` into the target's folder under a hidden temporary name,
// flushes it to the disk and only then renames it to the target's name. It
// replaces only the file that was there when the target was checked; a file
// that appeared since stays, and the output takes the name the output-name
// rule gives then: "_new" added to the stem (a name that is already a
// "_new" one is refused instead). Returns the name the output took, in the
// form of the target's name, and logs a WARNING when it is another one.
QString install(const QString &written, const Target &target);

// Called with the output's file-system name between writing the temporary
// output and renaming it into place, on the installing thread: lets a test
// put something at the name just then. Null by default.
void setBeforeRenameHook(void (*hook)(const QString &fileName));

} // namespace SafeOutput
