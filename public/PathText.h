#pragma once

#include <QString>

// Path texts as users give them: "/" and "\" both separate, and nothing is
// normalised.
namespace PathText {

bool isSeparator(QChar c);
bool endsWithSeparator(const QString &path);
// The index of the last separator of either kind; -1 when there is none.
int lastSeparator(const QString &path);
// The folder part up to and including the last separator; empty when the
// path names a file in the working folder.
QString folderPart(const QString &path);
// The text before the last separator, without the separators it ends with
// ("/a//b.doc" gives "/a", "/b.doc" gives ""); a null text when the path
// has no separator.
QString parentText(const QString &path);

// The settings file of a class: "<folder>\<className>.ini", joined with one
// backslash whatever the folder ends with. The settings files keep this
// Windows form, and fsPath() reads it on every system.
QString settingsFile(const QString &folder, const char *className);

// The path as a person reads it: in the platform's native form (as the file
// system takes it, "\" turned into "/" on Linux), with control characters
// (a newline in a file name) written as escapes, so that a message naming
// it stays one line and the path can be pasted back.
QString display(const QString &path);

} // namespace PathText
