#pragma once

#include <QString>
#include <QStringList>

// Listing, copying and removing folder trees.
//
// Two ways of visiting a tree, with different orders:
// - the walk (getSpecFileList, getSpecFileListByKeyWord, rmtree) is top-down
//   and depth-first: a folder's own entries first, then each subfolder in
//   turn. Links to folders are not entered and folders that cannot be
//   listed are passed over silently.
// - the listing recursion (getAllFiles, getAllDirs, copytree) handles each
//   entry at its place in the folder's listing and descends into a folder
//   at once, before the entries that follow it. Links to folders are
//   followed, except a link to the folder being listed or to one above it,
//   where the recursion already is (so a link cycle ends): getAllDirs lists
//   such a link without descending, getAllFiles and copytree pass it over.
//   A folder that cannot be listed is an error.
// Entries come in the file system's own order, never sorted. A subfolder's
// path is its parent's path and its name joined by the platform's separator,
// none added when the parent's path already ends with "/" or "\".
//
// Every operation that reports failures throws FileSystemError naming the
// path and carrying the file system's own reason; whatever was done before
// the failure stays done.
class DirOp
{
public:
    // Files under `filePath` (walked) whose extension, from the last dot of
    // the name and not from leading dots, is exactly "." + `suffix` with
    // the dots at both ends of `suffix` removed, letter case included. Each
    // element is the name without its extension; the whole name with
    // `ifFullName`; "{folder}/{name}" with `ifFullPath`, which wins, where
    // {folder} is the walked path of the folder holding the file. A missing
    // `filePath` gives the empty list.
    static QStringList getSpecFileList(const QString &filePath, const QString &suffix,
                                       bool ifFullName = false, bool ifFullPath = false);

    // As getSpecFileList, selecting every file whose whole name contains
    // `keyWord` (letter case included; the empty keyword selects all).
    static QStringList getSpecFileListByKeyWord(const QString &filePath, const QString &keyWord,
                                                bool ifFullName = false, bool ifFullPath = false);

    // Every file (links to files included) under `dir` by the listing
    // recursion; entries that are neither files nor folders, such as broken
    // links, are passed over. Throws when a folder cannot be listed.
    static QStringList getAllFiles(const QString &dir);

    // Every folder under `dir` by the listing recursion, each before its
    // subfolders. Throws when a folder cannot be listed.
    static QStringList getAllDirs(const QString &dir);

    // Copies every entry of `srcDir` ("{srcDir}/{name}") into the existing
    // folder `dstDir` under the same name, replacing a file there, with its
    // content, access and modification times and permission bits. Throws
    // when `dstDir` is no existing folder, when `srcDir` cannot be listed
    // and at the first entry that cannot be copied, a folder among them.
    static void copyDir(const QString &srcDir, const QString &dstDir);

    // Copies the tree `srcDir` into `dstDir` (created with its parents when
    // missing) by the listing recursion. Each entry that is no folder is
    // copied, as by copyDir, when nothing exists at its target or when the
    // source was modified more than one second after the target; otherwise
    // the target stays as it is. Nothing in `dstDir` is ever deleted. Throws
    // when a folder cannot be listed or created or an entry cannot be
    // copied (a broken link among them), and before copying anything when
    // `dstDir` lies inside `srcDir`.
    static void copytree(const QString &srcDir, const QString &dstDir);

    // Removes the tree `dirName`: in every folder first its subfolders (each
    // as "{folder}/{name}"), then its other entries, then the folder itself.
    // A link to a folder, `dirName` itself included, is removed as a link;
    // what it points to is left alone. Does nothing when nothing is at
    // `dirName` or it names a file. Throws at the first entry that cannot be
    // removed.
    static void rmtree(const QString &dirName);
};
