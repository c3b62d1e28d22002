#pragma once

#include <QString>
#include <QStringList>

// Every file of the extension `suffix` (with its dot, compared exactly,
// letter case included) under `dir`: the folder's own files in listing
// order, then each subfolder in turn, depth first. Hidden files count;
// links to folders are not entered; a folder that cannot be listed
// contributes nothing. Paths are joined with the platform's separator, so
// the text of `dir` stays at the front of every result unchanged.
QStringList getFiles(const QString &dir, const QString &suffix, bool ifsubDir = true);

// Opens the path (relative to the working folder; empty means the working
// folder itself) with the desktop's default application, or logs the
// warning "[{path}]不存在" when nothing is there ("[{path}]无法打开" when the
// desktop cannot open what is there). Nothing is awaited.
void openFile(const QString &path);

// Appends "/" unless the path already ends with a separator, and creates the
// folder with its parents when nothing is there. Throws FileSystemError when
// the folder cannot be created.
QString checkPath(const QString &path);
