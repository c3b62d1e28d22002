#include "OrphanSweep.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrphanSweep {

const QByteArray HiddenPrefix = QByteArrayLiteral(".~tarvel-");
const QByteArray HiddenSuffix = QByteArrayLiteral(".tmp");

namespace {

// Removes the hidden outputs that a process which died between making one
// and renaming it left in `folder`. Its writer holds a lock on each for as
// long as it lives, so one whose lock can be taken is an orphan, however
// young and whatever its PID says (a live process in another PID namespace
// has one too). A writer that has made its file and not yet locked it
// finds it gone once it holds the lock, and makes another.
void sweepHiddenOutputs(const QByteArray &folder)
{
    const QDir dir(QFile::decodeName(folder));
    const QStringList names = dir.entryList({QFile::decodeName(HiddenPrefix) + QLatin1Char('*') + QFile::decodeName(HiddenSuffix)},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QByteArray path = folder + '/' + QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &named) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(path.constData());
        ::close(fd);
    }
}

QMutex sweptMutex;
QSet<QByteArray> swept;

} // namespace

// Each folder once until the batch ends: a batch of thousands of documents
// in one folder lists it once.
void sweepOnce(const QByteArray &folder)
{
    {
        QMutexLocker locker(&sweptMutex);
        if (swept.contains(folder))
            return;
        swept.insert(folder);
    }
    sweepHiddenOutputs(folder);
}

void sweepTouched()
{
    QSet<QByteArray> folders;
    {
        QMutexLocker locker(&sweptMutex);
        folders.swap(swept);
    }
    for (const QByteArray &folder : qAsConst(folders))
        sweepHiddenOutputs(folder);
}

} // namespace OrphanSweep
