#pragma once

// Internal to the folder utilities (PathUtil, DirOp); not part of Public.h.

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace DirWalk {

// `folder` and `name` joined by the platform's separator, none added when
// `folder` already ends with "/" or "\".
QString joinPath(const QString &folder, const QString &name);

// The extension of a file name from its last dot, dot included; leading
// dots start none, so ".doc" has no extension.
QString extensionOf(const QString &name);

// A symbolic link (or, on Windows, a junction) whose target is a folder.
// Folder utilities never walk into these.
bool isFolderLink(const QFileInfo &entry);

// The path as std::filesystem expects it, after fsPath().
std::filesystem::path stdPath(const QString &path);

// One folder's entries in the file system's own order, split into folders
// (links to folders included) and everything else. A folder that cannot be
// listed gives two empty lists.
struct Listing
{
    QFileInfoList folders;
    QFileInfoList others;
};
Listing listFolder(const QString &folder);

// The top-down walk: `top`'s entries that are not folders, then, when
// `recurse` is true, each subfolder in turn, depth first. Links to folders
// are not entered; folders that cannot be listed, and a `top` that is no
// folder, are passed over. A subfolder's path is its parent's path joined
// with its name by joinPath(), so `top` stays at the front unchanged.
using FolderVisitor = std::function<void(const QString &folder, const QFileInfoList &others)>;
void walk(const QString &top, bool recurse, const FolderVisitor &visit);

} // namespace DirWalk
