#include "SafeOutput.h"

#include "OfficeEngineError.h"
#include "SaveFailure.h"
#include "public/FsPath.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeOutput {

namespace {

[[noreturn]] void refuse(const QString &reason, const QString &fileName)
{
    throw OfficeEngineError(SaveFailure::text(reason, fileName));
}

QByteArray localName(const QString &fileName)
{
    return QFile::encodeName(fsPath(fileName));
}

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

// Whether something is at `local`, refusing what may not be replaced; its
// permissions in `mode` when it is there.
bool checkExisting(const QByteArray &local, const QString &fileName, mode_t *mode = nullptr)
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
    if (mode)
        *mode = info.st_mode & 07777;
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

} // namespace

void checkTarget(const QString &fileName)
{
    const QByteArray local = localName(fileName);
    const int slash = local.lastIndexOf('/');
    if (local.size() - slash - 1 > NAME_MAX || local.size() >= PATH_MAX)
        refuse(SaveFailure::nameTooLong(), fileName);
    const QByteArray folder = folderOf(local);
    struct stat info;
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        refuse(SaveFailure::folderMissing(), fileName);
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        refuse(SaveFailure::noWritePermission(), fileName);
    checkExisting(local, fileName);
}

void checkWritten(const QString &written, Format format, bool documentHasText, const QString &fileName)
{
    QFile file(written);
    if (!file.open(QIODevice::ReadOnly))
        refuse(SaveFailure::incompleteOutput(), fileName);
    const qint64 size = file.size();
    if (size == 0) {
        if (format == Format::Text && !documentHasText)
            return;
        refuse(SaveFailure::incompleteOutput(), fileName);
    }
    const QByteArray head = file.read(8);
    const auto tail = [&file, size](qint64 length) {
        file.seek(qMax<qint64>(0, size - length));
        return file.readAll();
    };
    bool whole = true;
    switch (format) {
    case Format::Pdf:
        // The last "%%EOF" closes the file; writers put at most a line end
        // after it.
        whole = head.startsWith("%PDF-") && tail(1024).contains("%%EOF");
        break;
    case Format::Docx:
        // A zip archive ends with its central directory's end record, at
        // most a 64 KiB comment from the end.
        whole = head.startsWith("PK\x03\x04") && tail(65535 + 22).contains("PK\x05\x06");
        break;
    case Format::Doc:
        // A compound file is made of 512-byte sectors after its header.
        whole = head == QByteArray::fromHex("d0cf11e0a1b11ae1") && size % 512 == 0;
        break;
    case Format::Text:
        break;
    }
    if (!whole)
        refuse(SaveFailure::incompleteOutput(), fileName);
}

void install(const QString &written, const QString &fileName)
{
    const QByteArray local = localName(fileName);
    const QByteArray folder = folderOf(local);
    // Looked at again: the engine's work took a while.
    mode_t existingMode = 0;
    const bool replace = checkExisting(local, fileName, &existingMode);

    QFile source(written);
    if (!source.open(QIODevice::ReadOnly))
        refuse(SaveFailure::incompleteOutput(), fileName);

    // A short name, so that it fits wherever the output's name fits.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = folder + "/.~tarvel-" + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        refuse(SaveFailure::reasonForErrno(errno), fileName);

    int error = 0;
    // A replaced file keeps who may read it, as with QSaveFile.
    if (replace && ::fchmod(fd, existingMode) != 0)
        error = errno;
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
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        // rename() replaces a link itself, never what it points to.
        if (replace)
            error = ::rename(temporary.constData(), local.constData()) == 0 ? 0 : errno;
        else
            error = renameNoReplace(temporary.constData(), local.constData());
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        refuse(SaveFailure::reasonForErrno(error), fileName);
    }
}

} // namespace SafeOutput
