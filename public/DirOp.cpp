#include "DirOp.h"

#include "DirWalk_p.h"
#include "FileSystemError.h"
#include "FsPath.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <vector>
#include <system_error>

#ifdef Q_OS_WIN
#include <QDateTime>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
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
    // File names are bytes here. They are decoded the way QFile encodes them, so that a listed
    // name leads back to the same file.
    return QFile::decodeName(QByteArray::fromStdString(path.filename().native()));
#endif
}

struct Entry
{
    // isLink describes the entry itself, not what it points to.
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
    // Stepped by hand because a range-based loop would throw the library's own exception. The
    // error is checked right after the step: a failed increment also moves the iterator to the
    // end, and a listing cut short would pass for a complete one.
    for (const fs::directory_iterator end; it != end;) {
        std::error_code linkEc;
        entries.append({nameOf(it->path()), it->is_symlink(linkEc)});
        it.increment(ec);
        if (ec)
            throw FileSystemError(QStringLiteral("Cannot list folder"), dir, ec);
    }
    return entries;
}

// Follows links, so a link to a folder is a folder. A path whose status cannot be read, such as a
// dangling link, is not.
bool isFolder(const QString &path)
{
    std::error_code ec;
    return fs::is_directory(fs::status(DirWalk::stdPath(path), ec));
}

// Resolves the links in the part of the path that exists and keeps the rest as written, so a
// target folder still to be created can be compared too. If that fails, the absolute path with its
// dots removed has to do.
fs::path realLocation(const QString &path)
{
    const fs::path native = DirWalk::stdPath(path);
    std::error_code ec;
    fs::path real = fs::weakly_canonical(native, ec);
    if (ec)
        real = fs::absolute(native, ec).lexically_normal();
    return real;
}

// Whether `inner` is `outer` or lies below it, both real locations.
bool isWithin(const fs::path &inner, const fs::path &outer)
{
    // Compares whole path components, so "/a/bc" does not count as lying below "/a/b", as it would
    // by text prefix.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end())
            break;   // the trailing "" of a path that ends with a separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// The real locations of the folders the listing recursion is inside, from
// the top down to the current one. A link leads into a cycle only when it
// points at one of these or above them; a link to a sibling or anywhere else
// is followed like a folder.
class FolderChain
{
public:
    explicit FolderChain(const QString &top) { m_chain.push_back(realLocation(top)); }

    // Real folders are entered without a check. A link is refused when a folder being visited is
    // its target or lies below it: inside /a/b, a link to /a is refused and one to /a/c is
    // followed. Should /a/c then link back to /a/b, that link is refused, since /a/b is still on
    // the chain.
    bool mayDescend(const QString &path, bool isLink) const
    {
        if (!isLink)
            return true;
        const fs::path target = realLocation(path);
        for (const fs::path &entered : m_chain) {
            if (isWithin(entered, target))
                return false;
        }
        return true;
    }

    // Keeps the chain for the time the recursion is inside `path`.
    class Step
    {
    public:
        Step(FolderChain &chain, const QString &path)
            : m_chain(chain)
        {
            m_chain.m_chain.push_back(realLocation(path));
        }
        // Runs when an exception leaves the recursion as well, so the chain matches the folders
        // still open.
        ~Step() { m_chain.m_chain.pop_back(); }
        // A copy would remove a second folder from the chain.
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;

    private:
        FolderChain &m_chain;
    };

private:
    std::vector<fs::path> m_chain;
};

void copyTimes(const QString &source, const QString &target)
{
#ifdef Q_OS_WIN
    const QFileInfo info(fsPath(source));
    // Setting times needs an open file with write access, which is why this comes before the
    // permissions are copied.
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
    // utimensat expects the access time first and the modification time second, both with their
    // nanoseconds.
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
#ifdef Q_OS_WIN
    // libstdc++ takes any two files on Windows for one and the same (their
    // inode numbers read as 0) and will not overwrite; Windows' own copy
    // replaces the target in one call.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        ec = std::error_code(int(GetLastError()), std::system_category());
    // It copies the read-only flag as well, which would keep the times
    // from being set; the permissions are set last below.
    else
        fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, ec);
#else
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
#endif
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
    // A source newer by one second or less counts as unchanged. Because copyFile gives the copy
    // its source's times, repeating a copytree skips files that have not changed since.
    return sourceTime - targetTime > std::chrono::seconds(1);
}

// Removes a file, an empty folder or a link, and in the last case leaves the link's target alone.
// A path that is already gone is not an error.
void removeEntry(const QString &path)
{
    std::error_code ec;
    fs::remove(DirWalk::stdPath(path), ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot remove"), path, ec);
}

void collectFiles(const QString &dir, FolderChain &chain, QStringList &result)
{
    for (const Entry &entry : listOrThrow(dir)) {
        const QString path = DirWalk::joinPath(dir, entry.name);
        std::error_code ec;
        const fs::file_status status = fs::status(DirWalk::stdPath(path), ec);
        // The status follows links, so a link to a file is listed as a file. Entries that are
        // neither folder nor regular file, such as dangling links, are left out.
        if (fs::is_directory(status)) {
            if (chain.mayDescend(path, entry.isLink)) {
                const FolderChain::Step inside(chain, path);
                collectFiles(path, chain, result);
            }
        } else if (fs::is_regular_file(status)) {
            result << path;
        }
    }
}

void collectDirs(const QString &dir, FolderChain &chain, QStringList &result)
{
    for (const Entry &entry : listOrThrow(dir)) {
        const QString path = DirWalk::joinPath(dir, entry.name);
        if (!isFolder(path))
            continue;
        // Added before the chain is asked, so a link that leads back up is still listed, just not
        // entered. A folder comes before its subfolders.
        result << path;
        if (chain.mayDescend(path, entry.isLink)) {
            const FolderChain::Step inside(chain, path);
            collectDirs(path, chain, result);
        }
    }
}

void copyTree(const QString &srcDir, const QString &dstDir, FolderChain &chain)
{
    const fs::path dst = DirWalk::stdPath(dstDir);
    std::error_code ec;
    // Runs before the listing, so an empty source folder gets its counterpart as well.
    if (!fs::exists(fs::status(dst, ec))) {
        fs::create_directories(dst, ec);
        if (ec)
            throw FileSystemError(QStringLiteral("Cannot create folder"), dstDir, ec);
    }
    for (const Entry &entry : listOrThrow(srcDir)) {
        const QString source = DirWalk::joinPath(srcDir, entry.name);
        const QString target = DirWalk::joinPath(dstDir, entry.name);
        if (isFolder(source)) {
            // A link that leads back up is skipped altogether and leaves no folder in the target.
            if (chain.mayDescend(source, entry.isLink)) {
                const FolderChain::Step inside(chain, source);
                copyTree(source, target, chain);
            }
            continue;
        }
        const bool targetExists = fs::exists(fs::status(DirWalk::stdPath(target), ec));
        // Copies what is missing or out of date. Files that exist only in the target are kept.
        if (!targetExists || isNewerByMoreThanASecond(source, target))
            copyFile(source, target);
    }
}

// The walk's files of the tree, as getSpecFileList and its keyword sister
// present them. Only names ending with `ending` can be selected.
QStringList selectFiles(const QString &filePath, bool ifFullName, bool ifFullPath, const QString &ending,
                        const std::function<bool(const QString &name)> &selected)
{
    QStringList result;
    DirWalk::Visitor visitor;
    visitor.ending = DirWalk::nativeEnding(ending);
    visitor.wanted = selected;
    visitor.take = [&](const QString &folder, const QString &name) {
        // ifFullPath wins over ifFullName. With neither set, the name is cut by the length of its
        // extension.
        if (ifFullPath)
            result << folder + QLatin1Char('/') + name;
        else if (ifFullName)
            result << name;
        else
            result << name.left(name.size() - DirWalk::extensionOf(name).size());
    };
    DirWalk::walk(filePath, true, visitor);
    return result;
}

} // namespace

QStringList DirOp::getSpecFileList(const QString &filePath, const QString &suffix, bool ifFullName,
                                   bool ifFullPath)
{
    // Dots at both ends are dropped and one is put in front, so "txt", ".txt" and "txt." all
    // become ".txt". Inner dots stay: "tar.gz" becomes ".tar.gz".
    int first = 0;
    int last = suffix.size();
    while (first < last && suffix.at(first) == QLatin1Char('.'))
        ++first;
    while (last > first && suffix.at(last - 1) == QLatin1Char('.'))
        --last;
    const QString extension = QLatin1Char('.') + suffix.mid(first, last - first);
    return selectFiles(filePath, ifFullName, ifFullPath, extension, [&](const QString &name) {
        return DirWalk::hasExtension(name, extension);
    });
}

QStringList DirOp::getSpecFileListByKeyWord(const QString &filePath, const QString &keyWord,
                                            bool ifFullName, bool ifFullPath)
{
    return selectFiles(filePath, ifFullName, ifFullPath, QString(), [&](const QString &name) {
        // Case-sensitive, and matched against the whole name including its extension.
        return name.contains(keyWord);
    });
}

QStringList DirOp::getAllFiles(const QString &dir)
{
    // The chain starts with the top folder, so a link back to it is refused from the first level
    // on.
    FolderChain chain(dir);
    QStringList result;
    collectFiles(dir, chain, result);
    return result;
}

QStringList DirOp::getAllDirs(const QString &dir)
{
    FolderChain chain(dir);
    QStringList result;
    collectDirs(dir, chain, result);
    return result;
}

// The target must already be a folder, whereas copytree creates its own. Existing files are
// overwritten whatever their age. A subfolder in the source makes copyFile throw, and entries
// after it are not copied.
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
    // A target inside the source would be listed again while it is being
    // filled, and copied into itself level after level.
    const fs::path source = realLocation(srcDir);
    const fs::path target = realLocation(dstDir);
    // Both paths are real locations, so a target that reaches into the source through a link is
    // caught too. Copying a folder onto itself is let through: no file is newer than itself, so
    // nothing is copied.
    if (isFolder(srcDir) && target != source && isWithin(target, source)) {
        throw FileSystemError(QStringLiteral("Cannot copy the folder %1 into %2, which lies inside it")
                                  .arg(srcDir, dstDir));
    }
    FolderChain chain(srcDir);
    copyTree(srcDir, dstDir, chain);
}

void DirOp::rmtree(const QString &dirName)
{
    // "link/" would make the system resolve the link; the link check must
    // see the name itself.
    QString name = dirName;
    // Stops at one character, so that "/" keeps its meaning.
    while (name.size() > 1 && (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))))
        name.chop(1);
    const QFileInfo top(fsPath(name));
    // Only the link goes; the folder it points to keeps its content. The recursion below relies on
    // this for links inside the tree.
    if (DirWalk::isFolderLink(top)) {
        removeEntry(name);
        return;
    }
    // A missing path or a plain file is left without an error.
    if (!top.isDir())
        return;
    const DirWalk::Listing listing = DirWalk::listFolder(dirName);
    // Subfolders and files go first because removeEntry cannot remove a folder that still has
    // content. If one removal throws, this folder and those above it remain.
    for (const QFileInfo &folder : listing.folders)
        rmtree(dirName + QLatin1Char('/') + folder.fileName());
    for (const QFileInfo &other : listing.others)
        removeEntry(dirName + QLatin1Char('/') + other.fileName());
    removeEntry(dirName);
}
