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

// Refuses, before any work is done, a name that cannot take an output: its
// folder is missing or not writable, the name is too long, or what is
// there may not be replaced (a link, a folder, a device, a read-only file).
void checkTarget(const QString &fileName);

// Refuses an engine's file that is not a whole file of the format: empty,
// without the format's leading bytes, or cut short. A text file may be
// empty only when the document has no text.
void checkWritten(const QString &written, Format format, bool documentHasText, const QString &fileName);

// Copies `written` into the folder of fileName under a temporary name,
// flushes it to the disk and only then renames it to fileName.
void install(const QString &written, const QString &fileName);

} // namespace SafeOutput
