#include "SafeOutput.h"

#include "OrphanSweep.h"
#include "OutputNameRule.h"
#include "SafeOutput_p.h"
#include "SaveFailure.h"
#include "public/FsPath.h"
#include "public/PathText.h"
#include "public/Logger.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeOutput {

namespace {

// The folder part of a local name; "." for a name without one.
QByteArray folderOf(const QByteArray &local)
{
    const int slash = local.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return local.left(slash);
}

// Root passes every permission check; a file without any write permission
// is read-only to the user all the same.
bool userMayWrite(const QByteArray &path, const struct stat &info)
{
    if (::access(path.constData(), W_OK) != 0)
        return false;
    return ::geteuid() != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Whether something is at `local`, refusing what may not be replaced; what
// it is in `found` when it is there.
bool checkExisting(const QByteArray &local, const QString &fileName, struct stat *found = nullptr)
{
    struct stat info;
    if (::lstat(local.constData(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        refuse(SaveFailure::reasonForErrno(errno), fileName);
    }
    if (S_ISLNK(info.st_mode))
        refuse(SaveFailure::targetIsLink(), fileName);
    if (S_ISDIR(info.st_mode))
        refuse(SaveFailure::folderAtName(), fileName);
    if (!S_ISREG(info.st_mode))
        refuse(SaveFailure::notRegularFile(), fileName);
    if (!userMayWrite(local, info))
        refuse(SaveFailure::noWritePermission(), fileName);
    if (found)
        *found = info;
    return true;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Renames without replacing anything that is there.
int renameNoReplace(const char *from, const char *to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that rename: a hard link cannot replace either.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    // Nor hard links (FAT): look, then rename.
    struct stat info;
    if (::lstat(to, &info) == 0)
        return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}


std::atomic<void (*)(const QString &)> beforeRenameHook{nullptr};
std::atomic<void (*)(const QString &)> afterCreateHook{nullptr};

using OrphanSweep::HiddenPrefix;
using OrphanSweep::HiddenSuffix;

// Whether the file a name holds is an output the document may replace.
bool oursToReplace(const QString &localPath, const OutputOrigin::Document &document)
{
    return OutputOrigin::mayReplace(OutputOrigin::standing(localPath, document));
}

bool sameFile(const struct stat &info, quint64 device, quint64 inode)
{
    return static_cast<quint64>(info.st_dev) == device && static_cast<quint64>(info.st_ino) == inode;
}

} // namespace

Target checkTarget(const QString &fileName, const OutputOrigin::Document &document)
{
    const QString localPath = fsPath(fileName);
    const QByteArray local = QFile::encodeName(localPath);
    const int slash = local.lastIndexOf('/');
    if (local.size() - slash - 1 > NAME_MAX || local.size() >= PATH_MAX)
        refuse(SaveFailure::nameTooLong(), fileName);
    const QByteArray folder = folderOf(local);
    struct stat info;
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        refuse(SaveFailure::folderMissing(), fileName);
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        refuse(SaveFailure::noWritePermission(), fileName);
    OrphanSweep::sweepOnce(folder);
    Target target;
    target.fileName = fileName;
    target.localPath = localPath;
    target.local = local;
    target.document = document;
    struct stat existing;
    if (!checkExisting(local, fileName, &existing))
        return target;
    // Someone else's file at a "_new" name: there is no other name to take.
    if (!oursToReplace(localPath, document)) {
        if (OutputNameRule::newNameFor(fileName).isEmpty())
            refuse(SaveFailure::targetAppeared(), fileName);
        return target;
    }
    target.existed = true;
    target.device = static_cast<quint64>(existing.st_dev);
    target.inode = static_cast<quint64>(existing.st_ino);
    return target;
}

void setBeforeRenameHook(void (*hook)(const QString &fileName))
{
    beforeRenameHook = hook;
}

void setAfterCreateHook(void (*hook)(const QString &temporary))
{
    afterCreateHook = hook;
}

QString install(const QString &written, const Target &target)
{
    const QString &fileName = target.fileName;
    const QByteArray &local = target.local;
    const QByteArray folder = folderOf(local);

    QFile source(written);
    if (!source.open(QIODevice::ReadOnly))
        refuse(SaveFailure::incompleteOutput(), fileName);

    // A short name, so that it fits wherever the output's name fits.
    QByteArray temporary;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = folder + '/' + HiddenPrefix + QByteArray::number(QRandomGenerator::global()->generate(), 16) + HiddenSuffix;
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            if (error != EEXIST)
                break;
            continue;
        }
        if (void (*hook)(const QString &) = afterCreateHook.load())
            hook(QFile::decodeName(temporary));
        // Held until the file is renamed: it tells a sweep that we are
        // alive. A sweep that came between the open and the lock took the
        // file for an orphan: it is gone, and another name is made.
        struct stat held;
        struct stat named;
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &held) != 0 || ::lstat(temporary.constData(), &named) != 0
            || !sameFile(named, quint64(held.st_dev), quint64(held.st_ino))) {
            error = EEXIST;
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        refuse(SaveFailure::reasonForErrno(error), fileName);
    error = 0;

    // The caller's error, or a refusal, leaves nothing of ours behind.
    struct Temporary
    {
        const QByteArray &path;
        int fd;
        bool placed = false;
        ~Temporary()
        {
            if (!placed)
                ::unlink(path.constData());
            ::close(fd);
        }
    } guard{temporary, fd};

    QByteArray chunk;
    while (error == 0) {
        chunk = source.read(1 << 16);
        if (chunk.isEmpty()) {
            if (!source.atEnd())
                error = EIO;
            break;
        }
        if (!writeAll(fd, chunk.constData(), chunk.size()))
            error = errno;
    }
    // A file system may report a full disk only when the data reaches it.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0)
        refuse(SaveFailure::reasonForErrno(error), fileName);
    // Where the file system keeps no records the output has none, and is
    // never taken for ours later.
    OutputOrigin::attach(fd, target.document, target.localPath);

    if (void (*hook)(const QString &) = beforeRenameHook.load())
        hook(target.localPath);

    // A replaced file keeps who may read it, as with QSaveFile; never the
    // set-user-ID, set-group-ID or sticky bits of someone else's file.
    const auto replaceWith = [&](const QByteArray &name, const struct stat &existing) {
        if (::fchmod(fd, existing.st_mode & 0777) != 0)
            return errno;
        // rename() replaces a link itself, never what it points to.
        return ::rename(temporary.constData(), name.constData()) == 0 ? 0 : errno;
    };

    // Still the output of ours it was, not changed by the user meanwhile.
    struct stat now;
    const bool chosenStillThere = target.existed && ::lstat(local.constData(), &now) == 0
                                  && sameFile(now, target.device, target.inode) && oursToReplace(target.localPath, target.document);
    if (chosenStillThere) {
        checkExisting(local, fileName);
        error = replaceWith(local, now);
    } else {
        error = renameNoReplace(temporary.constData(), local.constData());
    }
    if (error == 0) {
        guard.placed = true;
        return fileName;
    }
    if (error != EEXIST)
        refuse(SaveFailure::reasonForErrno(error), fileName);

    // Something the rule did not choose appeared at the name while the
    // engine worked: it stays, and the output takes the rule's other name.
    const QString otherName = OutputNameRule::newNameFor(fileName);
    if (otherName.isEmpty())
        refuse(SaveFailure::targetAppeared(), fileName);
    const QString otherLocalPath = fsPath(otherName);
    const QByteArray otherLocal = QFile::encodeName(otherLocalPath);
    struct stat existing;
    if (!checkExisting(otherLocal, otherName, &existing))
        error = renameNoReplace(temporary.constData(), otherLocal.constData());
    else if (oursToReplace(otherLocalPath, target.document))
        error = replaceWith(otherLocal, existing);
    else
        error = EEXIST;
    if (error == EEXIST)
        refuse(SaveFailure::targetAppeared(), otherName);
    if (error != 0)
        refuse(SaveFailure::reasonForErrno(error), otherName);
    guard.placed = true;
    logger.warning(QStringLiteral("转换期间出现了同名文件，未覆盖：%1；输出改存为：%2")
                       .arg(PathText::display(fileName), PathText::display(otherName)));
    return otherName;
}

} // namespace SafeOutput
