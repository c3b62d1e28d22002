#include "EngineFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString LockName = QStringLiteral("lock");
// One pipe name a line.
const QString PipesName = QStringLiteral("pipes");

QString prefixOf(EngineFolder::Kind kind)
{
    return kind == EngineFolder::Engine ? QStringLiteral("tarvel-engine-") : QStringLiteral("tarvel-convert-");
}

std::mutex pipeFolderMutex;
QStringList pipeFolderOverride;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString profileUrlOf(const QString &folder)
{
    return QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(QUrl::FullyEncoded);
}

bool appendLine(const QString &path, const QString &line)
{
    QFile file(path);
    const QByteArray bytes = line.toUtf8() + '\n';
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size() && file.flush();
}

// The pipes a folder holds the names of, and the single-instance pipe of
// its profile as this process names the folder (which is all a folder of a
// version without the record tells). A name is one word: nothing in the
// record can lead outside the pipe folders.
QStringList pipesOf(const QString &folder)
{
    QStringList names{EngineFolder::singleInstancePipeName(profileUrlOf(folder))};
    QFile record(folder + QLatin1Char('/') + PipesName);
    if (!record.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : record.read(64 * 1024).split('\n')) {
        const QString name = QString::fromUtf8(line);
        const bool word = !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
            return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetterOrNumber());
        });
        if (word && !names.contains(name))
            names << name;
    }
    return names;
}

void removePipes(const QStringList &names)
{
    // Only these names are ours: other pipes there may well belong to the
    // user's own LibreOffice.
    const QString prefix = QStringLiteral("OSL_PIPE_%1_").arg(::getuid());
    for (const QString &folder : EngineFolder::pipeFolders()) {
        for (const QString &name : names) {
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + prefix + name);
            struct stat info;
            // A confined engine's pipe is in its folder, reached through
            // a link of the same name.
            if (::lstat(path.constData(), &info) == 0 && (S_ISSOCK(info.st_mode) || S_ISLNK(info.st_mode))
                && info.st_uid == ::geteuid())
                ::unlink(path.constData());
        }
    }
}

void removeWithPipes(const QString &folder)
{
    removePipes(pipesOf(folder));
    QDir(folder).removeRecursively();
}

// Whether the PID in a folder's name ("tarvel-engine-<PID>-XXXXXX") is in
// use by no process here. A name without one says nothing.
bool namedPidGone(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('-'));
    bool ok = false;
    const long pid = parts.size() == 4 ? parts.at(2).toLong(&ok) : 0;
    if (!ok || pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A folder is made and locked within moments; one that has had no lock
// for a minute never gets one.
bool untouchedForAMinute(const struct stat &info)
{
    return info.st_mtime <= std::time(nullptr) - 60;
}

bool sameFile(int fd, const QString &path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

EngineFolder::EngineFolder(Kind kind)
{
    // A listing of the temporary folder is nothing beside a run's start.
    removeStale();
    QByteArray name = QFile::encodeName(temporaryRoot() + QLatin1Char('/') + prefixOf(kind)
                                        + QStringLiteral("%1-XXXXXX").arg(::getpid()));
    if (!::mkdtemp(name.data())) {
        m_error = errnoText();
        return;
    }
    m_path = QFile::decodeName(name);
    // The lock file is locked before it takes its name, so that no sweep
    // ever finds it free.
    const QByteArray staging = QFile::encodeName(filePath(LockName + QStringLiteral(".new")));
    const int lock = ::open(staging.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool locked = lock >= 0 && ::flock(lock, LOCK_EX) == 0
                        && ::rename(staging.constData(), QFile::encodeName(filePath(LockName)).constData()) == 0;
    if (!locked)
        m_error = errnoText();
    else if (!appendLine(filePath(PipesName), singleInstancePipeName(profileUrl())))
        m_error = QStringLiteral("无法写入 %1").arg(filePath(PipesName));
    if (!m_error.isEmpty()) {
        if (lock >= 0)
            ::close(lock);
        QDir(m_path).removeRecursively();
        m_path.clear();
        return;
    }
    m_lock = lock;
}

EngineFolder::~EngineFolder()
{
    if (m_lock < 0)
        return;
    // Still locked while it goes: a sweep leaves it alone.
    removeWithPipes(m_path);
    ::close(m_lock);
}

QString EngineFolder::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

QString EngineFolder::profileUrl() const
{
    return profileUrlOf(m_path);
}

bool EngineFolder::recordPipe(const QString &name)
{
    return isValid() && appendLine(filePath(PipesName), name);
}

QString EngineFolder::temporaryRoot()
{
    // Qt gives an empty text when TMPDIR names a folder that is not there;
    // the private folder would then be made in the root folder.
    const QString temp = QDir::tempPath();
    if (!temp.isEmpty() && QFileInfo(temp).isDir())
        return temp;
    return QStringLiteral("/tmp");
}

void EngineFolder::removeStale()
{
    const QDir root(temporaryRoot());
    const QStringList names = root.entryList({prefixOf(Engine) + QLatin1Char('*'), prefixOf(Converter) + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = root.filePath(name);
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        const QString lockPath = path + QLatin1Char('/') + LockName;
        const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (lock < 0) {
            if (errno == ENOENT && namedPidGone(name) && untouchedForAMinute(info))
                removeWithPipes(path);
            continue;
        }
        // Held while the folder goes, so that no other sweep works on it.
        // An owner that removed its folder meanwhile has unlinked the lock
        // file that was opened here.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && sameFile(lock, lockPath))
            removeWithPipes(path);
        ::close(lock);
    }
}

QString EngineFolder::singleInstancePipeName(const QString &profileUrl)
{
    // "SingleOfficeIPC_" and the MD5 of the profile URL as UTF-16, each
    // byte in hex without padding.
    const QByteArray utf16(reinterpret_cast<const char *>(profileUrl.utf16()), profileUrl.size() * 2);
    const QByteArray digest = QCryptographicHash::hash(utf16, QCryptographicHash::Md5);
    QString name = QStringLiteral("SingleOfficeIPC_");
    for (char byte : digest)
        name += QString::number(static_cast<unsigned char>(byte), 16);
    return name;
}

QStringList EngineFolder::pipeFolders()
{
    std::lock_guard<std::mutex> locker(pipeFolderMutex);
    if (!pipeFolderOverride.isEmpty())
        return pipeFolderOverride;
    return {QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
}

void EngineFolder::setPipeFolders(const QStringList &folders)
{
    std::lock_guard<std::mutex> locker(pipeFolderMutex);
    pipeFolderOverride = folders;
}

bool EngineFolder::makeRunFolders(const QString &path)
{
    const QDir folder(path);
    for (const char *name : {"tmp", "out", "in", "pipe", "home", "held", "profile"}) {
        if (!folder.mkpath(QLatin1String(name)))
            return false;
    }
    return true;
}
