#pragma once

#include <QString>
#include <QStringList>

// Every file of the extension `suffix` (with its dot, compared exactly,
// letter case included) under `dir`: the folder's own files in listing
// order, then each subfolder in turn, depth first. Hidden files count;
// links to folders are not entered; a folder that cannot be listed
// contributes nothing. Paths are joined with the platform's separator, so
// the text of `dir` stays at the front of every result unchanged.
//
// A file of that extension whose name the locale cannot decode cannot be
// converted: it is logged as a warning (undecodableNameText), or, when
// `undecodable` is given, its path as shown in that warning is appended
// there instead, for a caller that says it itself.
QStringList getFiles(const QString &dir, const QString &suffix, bool ifsubDir = true,
                     QStringList *undecodable = nullptr);

// A file name's bytes for a person to read: its valid UTF-8 as text, each
// other byte as "\xE9".
QString escapedFileName(const QByteArray &name);

// "文件名编码无法识别，无法转换：{shownPath}", the one message for a file that
// no QString can name.
QString undecodableNameText(const QString &shownPath);

// Opens the path (relative to the working folder; empty means the working
// folder itself) with the desktop's default application, or logs the
// warning "[{path}]不存在" when nothing is there ("[{path}]无法打开" when the
// desktop cannot open what is there). Nothing is awaited.
void openFile(const QString &path);

// "[{shownPath}]无法打开", the one message for a path the desktop did not open.
QString unopenablePathText(const QString &shownPath);

// The absolute, clean path that openFile and showInFolder take `path` for:
// relative to the working folder, in the file system's form.
QString absolutePathOf(const QString &path);

// Shows what the path names in the desktop's file manager (FileManager): a
// file in its folder, selected where the desktop allows it, or a folder
// opened. Warns as openFile does when nothing is there or the desktop
// cannot be asked.
void showInFolder(const QString &path);

// Appends "/" unless the path already ends with a separator, and creates the
// folder with its parents when nothing is there. Throws FileSystemError when
// the folder cannot be created.
QString checkPath(const QString &path);
