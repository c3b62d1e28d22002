/*
 * Renames a file or folder by editing the stem of its name. The adding and removing methods split
 * the path with get_names, rebuild it around the changed stem and hand the old and new paths to
 * renamed. The move itself is one file system call that fails when the target exists, and failures
 * surface as FileSystemError. No state is kept between calls, but relative paths depend on the
 * working folder at the time of the call.
 */
#include "PreffixAndSuffix.h"

#include "DirWalk_p.h"
#include "FileSystemError.h"
#include "FsPath.h"

#include <QDir>
#include <QFile>

#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <cerrno>
#endif

namespace {

// Indexes into the list get_names returns, so the order here must match the order there.
enum Name { Folder, Stem, Extension };

// Refuses, rather than replaces, an existing target.
void renameNoReplace(const QString &from, const QString &to)
{
    // Ends in "to" because the target path is passed to the error separately.
    const QString what = QStringLiteral("Cannot rename %1 to").arg(from);
#ifdef Q_OS_WIN
    const QString source = fsPath(from);
    const QString target = fsPath(to);
    if (!::MoveFileExW(reinterpret_cast<LPCWSTR>(source.utf16()), reinterpret_cast<LPCWSTR>(target.utf16()), 0))
        throw FileSystemError(what, to, std::error_code(int(::GetLastError()), std::system_category()));
#else
    const QByteArray source = QFile::encodeName(fsPath(from));
    const QByteArray target = QFile::encodeName(fsPath(to));
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    // Saved at once, since later calls may overwrite errno.
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // Some file systems (network ones mostly) do not offer the atomic
        // refusal; checking first is the best they allow.
        struct stat info;
        // lstat does not follow links, so a dangling link at the target also counts as taken.
        if (::lstat(target.constData(), &info) == 0)
            error = EEXIST;
        else if (::rename(source.constData(), target.constData()) == 0)
            return;
        else
            error = errno;
    }
    throw FileSystemError(what, to, std::error_code(error, std::generic_category()));
#endif
}

QString renamed(const QString &file_path, const QString &newPath)
{
    renameNoReplace(file_path, newPath);
    return newPath;
}

// Every stem starts and ends with the empty text, so without this check the removers would try to
// rename a file to its own path.
void refuseEmpty(const QString &text, const QString &what, const QString &file_path)
{
    if (text.isEmpty())
        throw FileSystemError(what, file_path, std::make_error_code(std::errc::invalid_argument));
}

} // namespace

QStringList PreffixAndSuffix::get_names(const QString &file_path)
{
    const QChar separator = QDir::separator();
    const QString absolute = QDir::toNativeSeparators(
        QDir::cleanPath(QDir::current().absoluteFilePath(fsPath(file_path))));
    // "/home/a/b.tar.gz" has its last separator at 7, giving "/home/a/", "b.tar" and ".gz".
    const int last = absolute.lastIndexOf(separator);
    QString folder = absolute.left(last);
    // A root keeps its own separator: "/" on Linux, "C:\" on Windows.
    const bool isRoot = folder.isEmpty()
        || (folder.size() == 2 && folder.at(1) == QLatin1Char(':') && separator == QLatin1Char('\\'));
    if (isRoot)
        folder = absolute.left(last + 1);
    folder += separator;
    const QString name = absolute.mid(last + 1);
    const QString extension = DirWalk::extensionOf(name);
    return {folder, name.left(name.size() - extension.size()), extension};
}

QString PreffixAndSuffix::add_preffix(const QString &file_path, const QString &preffix)
{
    const QStringList names = get_names(file_path);
    // "new_" turns "a.doc" into "new_a.doc".
    return renamed(file_path, names[Folder] + preffix + names[Stem] + names[Extension]);
}

QString PreffixAndSuffix::add_suffix(const QString &file_path, const QString &suffix)
{
    const QStringList names = get_names(file_path);
    return renamed(file_path, names[Folder] + names[Stem] + suffix + names[Extension]);
}

QString PreffixAndSuffix::del_preffix(const QString &file_path, const QString &preffix)
{
    refuseEmpty(preffix, QStringLiteral("Cannot remove an empty prefix from"), file_path);
    const QStringList names = get_names(file_path);
    // On a mismatch no rename is tried, so a missing file goes unreported here.
    if (!names[Stem].startsWith(preffix))
        return file_path;
    return renamed(file_path, names[Folder] + names[Stem].mid(preffix.size()) + names[Extension]);
}

QString PreffixAndSuffix::del_suffix(const QString &file_path, const QString &suffix)
{
    refuseEmpty(suffix, QStringLiteral("Cannot remove an empty suffix from"), file_path);
    const QStringList names = get_names(file_path);
    if (!names[Stem].endsWith(suffix))
        return file_path;
    // With "_old", the stem "report_old" loses its last 4 characters and "report_old.doc" becomes
    // "report.doc".
    return renamed(file_path, names[Folder] + names[Stem].chopped(suffix.size()) + names[Extension]);
}
