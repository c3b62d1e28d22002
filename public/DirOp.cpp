#include "DirOp.h"

#include "DirWalk_p.h"
#include "FileSystemError.h"
#include "FsPath.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#ifdef Q_OS_WIN
#include <QDateTime>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace {

QString nameOf(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.filename().wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.filename().native()));
#endif
}

struct Entry
{
    QString name;
    bool isLink;
};

// The listing recursion's one listing of a folder, taken whole before any
// entry is handled.
QList<Entry> listOrThrow(const QString &dir)
{
    std::error_code ec;
    fs::directory_iterator it(DirWalk::stdPath(dir), ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot list folder"), dir, ec);
    QList<Entry> entries;
    for (const fs::directory_iterator end; it != end;) {
        std::error_code linkEc;
        entries.append({nameOf(it->path()), it->is_symlink(linkEc)});
        it.increment(ec);
        if (ec)
            throw FileSystemError(QStringLiteral("Cannot list folder"), dir, ec);
    }
    return entries;
}

bool isFolder(const QString &path)
{
    std::error_code ec;
    return fs::is_directory(fs::status(DirWalk::stdPath(path), ec));
}

// The folders one call of the listing recursion has entered, by their real
// location, so that a link back into the tree is followed once at most.
class EnteredFolders
{
public:
    explicit EnteredFolders(const QString &top) { enter(top); }

    // Records the folder; false when it was entered before.
    bool enter(const QString &path)
    {
        const fs::path native = DirWalk::stdPath(path);
        std::error_code ec;
        fs::path key = fs::canonical(native, ec);
        if (ec)
            key = fs::absolute(native, ec).lexically_normal();
        return m_seen.insert(key).second;
    }

    // Whether the recursion goes into the folder entry `path`.
    bool mayDescend(const QString &path, bool isLink)
    {
        const bool first = enter(path);
        return first || !isLink;
    }

private:
    std::set<fs::path> m_seen;
};

void copyTimes(const QString &source, const QString &target)
{
#ifdef Q_OS_WIN
    const QFileInfo info(fsPath(source));
    QFile file(fsPath(target));
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(info.lastRead(), QFileDevice::FileAccessTime)
        || !file.setFileTime(info.lastModified(), QFileDevice::FileModificationTime)) {
        throw FileSystemError(QStringLiteral("Cannot copy the times of %1 to %2: %3")
                                  .arg(source, target, file.errorString()));
    }
#else
    const QByteArray from = QFile::encodeName(fsPath(source));
    const QByteArray to = QFile::encodeName(fsPath(target));
    struct stat info;
    if (::stat(from.constData(), &info) != 0)
        throw FileSystemError(QStringLiteral("Cannot read the times of"), source,
                              std::error_code(errno, std::generic_category()));
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, to.constData(), times, 0) != 0)
        throw FileSystemError(QStringLiteral("Cannot set the times of"), target,
                              std::error_code(errno, std::generic_category()));
#endif
}

// Content, then times, then permission bits: a read-only copy could not
// take its times afterwards on every system.
void copyFile(const QString &source, const QString &target)
{
    const QString what = QStringLiteral("Cannot copy %1 to").arg(source);
    const fs::path from = DirWalk::stdPath(source);
    const fs::path to = DirWalk::stdPath(target);
    std::error_code ec;
    const fs::file_status status = fs::status(from, ec);
    if (ec)
        throw FileSystemError(what, target, ec);
    if (fs::is_directory(status))
        throw FileSystemError(what, target, std::make_error_code(std::errc::is_a_directory));
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        throw FileSystemError(what, target, ec);
    copyTimes(source, target);
    fs::permissions(to, status.permissions(), fs::perm_options::replace, ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot set the permissions of"), target, ec);
}

bool isNewerByMoreThanASecond(const QString &source, const QString &target)
{
    std::error_code ec;
    const fs::file_time_type sourceTime = fs::last_write_time(DirWalk::stdPath(source), ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot read the modification time of"), source, ec);
    const fs::file_time_type targetTime = fs::last_write_time(DirWalk::stdPath(target), ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot read the modification time of"), target, ec);
    return sourceTime - targetTime > std::chrono::seconds(1);
}

void removeEntry(const QString &path)
{
    std::error_code ec;
    fs::remove(DirWalk::stdPath(path), ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot remove"), path, ec);
}

void collectFiles(const QString &dir, EnteredFolders &entered, QStringList &result)
{
    for (const Entry &entry : listOrThrow(dir)) {
        const QString path = DirWalk::joinPath(dir, entry.name);
        std::error_code ec;
        const fs::file_status status = fs::status(DirWalk::stdPath(path), ec);
        if (fs::is_directory(status)) {
            if (entered.mayDescend(path, entry.isLink))
                collectFiles(path, entered, result);
        } else if (fs::is_regular_file(status)) {
            result << path;
        }
    }
}

void collectDirs(const QString &dir, EnteredFolders &entered, QStringList &result)
{
    for (const Entry &entry : listOrThrow(dir)) {
        const QString path = DirWalk::joinPath(dir, entry.name);
        if (!isFolder(path))
            continue;
        result << path;
        if (entered.mayDescend(path, entry.isLink))
            collectDirs(path, entered, result);
    }
}

void copyTree(const QString &srcDir, const QString &dstDir, EnteredFolders &entered)
{
    const fs::path dst = DirWalk::stdPath(dstDir);
    std::error_code ec;
    if (!fs::exists(fs::status(dst, ec))) {
        fs::create_directories(dst, ec);
        if (ec)
            throw FileSystemError(QStringLiteral("Cannot create folder"), dstDir, ec);
    }
    for (const Entry &entry : listOrThrow(srcDir)) {
        const QString source = DirWalk::joinPath(srcDir, entry.name);
        const QString target = DirWalk::joinPath(dstDir, entry.name);
        if (isFolder(source)) {
            if (entered.mayDescend(source, entry.isLink))
                copyTree(source, target, entered);
            continue;
        }
        const bool targetExists = fs::exists(fs::status(DirWalk::stdPath(target), ec));
        if (!targetExists || isNewerByMoreThanASecond(source, target))
            copyFile(source, target);
    }
}

// The walk's files of the tree, as getSpecFileList and its keyword sister
// present them.
QStringList selectFiles(const QString &filePath, bool ifFullName, bool ifFullPath,
                        const std::function<bool(const QString &name)> &selected)
{
    QStringList result;
    DirWalk::walk(filePath, true, [&](const QString &folder, const QFileInfoList &others) {
        for (const QFileInfo &entry : others) {
            const QString name = entry.fileName();
            if (!selected(name))
                continue;
            if (ifFullPath)
                result << folder + QLatin1Char('/') + name;
            else if (ifFullName)
                result << name;
            else
                result << name.left(name.size() - DirWalk::extensionOf(name).size());
        }
    });
    return result;
}

} // namespace

QStringList DirOp::getSpecFileList(const QString &filePath, const QString &suffix, bool ifFullName,
                                   bool ifFullPath)
{
    int first = 0;
    int last = suffix.size();
    while (first < last && suffix.at(first) == QLatin1Char('.'))
        ++first;
    while (last > first && suffix.at(last - 1) == QLatin1Char('.'))
        --last;
    const QString extension = QLatin1Char('.') + suffix.mid(first, last - first);
    return selectFiles(filePath, ifFullName, ifFullPath, [&](const QString &name) {
        return DirWalk::extensionOf(name) == extension;
    });
}

QStringList DirOp::getSpecFileListByKeyWord(const QString &filePath, const QString &keyWord,
                                            bool ifFullName, bool ifFullPath)
{
    return selectFiles(filePath, ifFullName, ifFullPath, [&](const QString &name) {
        return name.contains(keyWord);
    });
}

QStringList DirOp::getAllFiles(const QString &dir)
{
    EnteredFolders entered(dir);
    QStringList result;
    collectFiles(dir, entered, result);
    return result;
}

QStringList DirOp::getAllDirs(const QString &dir)
{
    EnteredFolders entered(dir);
    QStringList result;
    collectDirs(dir, entered, result);
    return result;
}

void DirOp::copyDir(const QString &srcDir, const QString &dstDir)
{
    std::error_code ec;
    const fs::file_status status = fs::status(DirWalk::stdPath(dstDir), ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot copy into"), dstDir, ec);
    if (!fs::is_directory(status))
        throw FileSystemError(QStringLiteral("Cannot copy into"), dstDir,
                              std::make_error_code(std::errc::not_a_directory));
    for (const Entry &entry : listOrThrow(srcDir))
        copyFile(srcDir + QLatin1Char('/') + entry.name, DirWalk::joinPath(dstDir, entry.name));
}

void DirOp::copytree(const QString &srcDir, const QString &dstDir)
{
    EnteredFolders entered(srcDir);
    copyTree(srcDir, dstDir, entered);
}

void DirOp::rmtree(const QString &dirName)
{
    // "link/" would make the system resolve the link; the link check must
    // see the name itself.
    QString name = dirName;
    while (name.size() > 1 && (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))))
        name.chop(1);
    const QFileInfo top(fsPath(name));
    if (DirWalk::isFolderLink(top)) {
        removeEntry(name);
        return;
    }
    if (!top.isDir())
        return;
    const DirWalk::Listing listing = DirWalk::listFolder(dirName);
    for (const QFileInfo &folder : listing.folders)
        rmtree(dirName + QLatin1Char('/') + folder.fileName());
    for (const QFileInfo &other : listing.others)
        removeEntry(dirName + QLatin1Char('/') + other.fileName());
    removeEntry(dirName);
}
