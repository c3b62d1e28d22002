#include "DirWalk_p.h"

#include "FsPath.h"
#include "PathText.h"

#include <QDir>
#include <QFile>

namespace DirWalk {

namespace {

void walkFolder(const QString &folder, bool recurse, const FolderVisitor &visit)
{
    const Listing listing = listFolder(folder);
    visit(folder, listing.others);
    if (!recurse)
        return;
    for (const QFileInfo &entry : listing.folders) {
        if (!isFolderLink(entry))
            walkFolder(joinPath(folder, entry.fileName()), true, visit);
    }
}

} // namespace

QString joinPath(const QString &folder, const QString &name)
{
    if (PathText::endsWithSeparator(folder))
        return folder + name;
    return folder + QDir::separator() + name;
}

QString extensionOf(const QString &name)
{
    int firstOther = 0;
    while (firstOther < name.size() && name.at(firstOther) == QLatin1Char('.'))
        ++firstOther;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < firstOther)
        return QString();
    return name.mid(dot);
}

bool isFolderLink(const QFileInfo &entry)
{
#ifdef Q_OS_WIN
    // isSymLink() also covers shortcuts; junctions are no links to Qt, yet
    // walking through one reaches a folder outside the tree just the same.
    return entry.isDir() && (entry.isSymLink() || entry.isJunction());
#else
    return entry.isDir() && entry.isSymLink();
#endif
}

std::filesystem::path stdPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(fsPath(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(fsPath(path)).toStdString());
#endif
}

Listing listFolder(const QString &folder)
{
    // QDir::System brings in broken links, sockets and pipes: they are
    // entries too, just not folders.
    const QFileInfoList entries = QDir(fsPath(folder)).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    Listing listing;
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            listing.folders << entry;
        else
            listing.others << entry;
    }
    return listing;
}

void walk(const QString &top, bool recurse, const FolderVisitor &visit)
{
    if (QFileInfo(fsPath(top)).isDir())
        walkFolder(top, recurse, visit);
}

} // namespace DirWalk
