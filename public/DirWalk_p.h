#pragma once

// Internal to the folder utilities (PathUtil, DirOp); not part of Public.h.

#include <QByteArray>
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

// Whether extensionOf(name) == extension, without building the extension:
// the walk asks it of every file it passes.
bool hasExtension(const QString &name, const QString &extension);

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

// What the walk does with the entries that are not folders. `wanted` is
// asked first, so that only a wanted link costs a look at what it points
// to; `take` gets the wanted entries. Names the locale's encoding cannot
// decode name nothing a QString could reach: such an entry, when its name
// ends with `ending`, goes to `undecodable` with its bytes instead (never
// on Windows, whose names are UTF-16 already).
struct Visitor
{
    // The bytes every wanted name ends with, from nativeEnding(); the walk
    // does not even decode the other names of files. Empty: any name.
    QByteArray ending;
    std::function<bool(const QString &name)> wanted;
    std::function<void(const QString &folder, const QString &name)> take;
    std::function<void(const QString &folder, const QByteArray &name)> undecodable;
};

// `ending` as the file system spells it at the end of a name, for
// Visitor::ending; empty where a name could end with it in other bytes.
QByteArray nativeEnding(const QString &ending);

// The top-down walk: in each folder its entries that are not folders, in
// listing order, then, when `recurse` is true, each subfolder in turn,
// depth first. Every folder is listed once. Links to folders are neither
// entered nor taken; folders that cannot be listed, a folder whose name
// cannot be decoded, and a `top` that is no folder, are passed over. A
// subfolder's path is its parent's path joined with its name by
// joinPath(), so `top` stays at the front unchanged.
void walk(const QString &top, bool recurse, const Visitor &visitor);

#ifndef Q_OS_WIN
enum class EntryType { Folder, Link, Other };

// What the entry `name` of the open folder `folderFd` is, from the type
// the listing gave (a dirent's d_type); only DT_UNKNOWN costs an lstat.
EntryType entryType(int folderFd, const char *name, unsigned char listedType);
#endif

} // namespace DirWalk
