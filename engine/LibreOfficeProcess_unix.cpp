#include "LibreOfficeProcess.h"

#include "EngineLaunch_p.h"
#include "OfficeEngineError.h"
#include "public/FsPath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


// Launching, watching and killing the engine process, and the pipes a
// killed engine leaves: POSIX only.

namespace {

// The name of the single-instance pipe LibreOffice makes for a profile:
// "SingleOfficeIPC_" and the MD5 of the profile URL as UTF-16, each byte in
// hex without padding.
QString singleInstancePipeName(const QString &profileUrl)
{
    QByteArray utf16(reinterpret_cast<const char *>(profileUrl.utf16()), profileUrl.size() * 2);
    const QByteArray digest = QCryptographicHash::hash(utf16, QCryptographicHash::Md5);
    QString name = QStringLiteral("SingleOfficeIPC_");
    for (char byte : digest)
        name += QString::number(static_cast<unsigned char>(byte), 16);
    return name;
}

// Whether the PID of a leftover's name belongs to no running process.
bool processGone(const QString &text)
{
    bool ok = false;
    const long pid = text.toLong(&ok);
    if (!ok || pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool ownedBySelf(const QString &path, mode_t type)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & S_IFMT) == type
           && info.st_uid == ::geteuid();
}

// LibreOffice keeps its pipes in these folders, whatever TMPDIR says.
constexpr const char *PipeFolders[] = {"/tmp", "/var/tmp"};

} // namespace

void LibreOfficeProcess::launch()
{
    if (isRunning())
        return;
    requireBinary();
    preparePrivateDir();
    m_pid = launchEngine(binaryPath(), m_profileUrl, m_privateDir->filePath(QStringLiteral("tmp")),
                         {QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName)});
    m_exitCode = -1;
    m_exitSignal = 0;
}

bool LibreOfficeProcess::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t result = ::waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    if (result == 0)
        return true;
    if (result < 0 && errno == EINTR)
        return true;
    if (result == static_cast<pid_t>(m_pid)) {
        if (WIFEXITED(status))
            m_exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            m_exitSignal = WTERMSIG(status);
    }
    m_pid = 0;
    return false;
}

void LibreOfficeProcess::kill()
{
    if (!isRunning())
        return;
    ::kill(static_cast<pid_t>(m_pid), SIGKILL);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(m_pid), &status, 0) < 0 && errno == EINTR) {
    }
    m_exitCode = -1;
    m_exitSignal = SIGKILL;
    m_pid = 0;
}

void LibreOfficeProcess::removePipeFiles() const
{
    removePipeFiles(m_pipeName, m_profileUrl);
}

void LibreOfficeProcess::removePipeFiles(const QString &pipeName, const QString &profileUrl)
{
    // An engine that ends normally removes its pipes; a killed one leaves
    // them in the fixed folder of LibreOffice's pipes (not in TMPDIR). Only
    // these two names are ours: other pipes there may well belong to the
    // user's own LibreOffice.
    const QString prefix = QStringLiteral("OSL_PIPE_%1_").arg(::getuid());
    QStringList names{singleInstancePipeName(profileUrl)};
    if (!pipeName.isEmpty())
        names << pipeName;
    for (const char *folder : PipeFolders) {
        for (const QString &name : qAsConst(names)) {
            const QString path = QString::fromLatin1(folder) + QLatin1Char('/') + prefix + name;
            if (ownedBySelf(path, S_IFSOCK))
                ::unlink(QFile::encodeName(path).constData());
        }
    }
}

void LibreOfficeProcess::removeStaleFolders()
{
    // "tarvel-engine-<PID>-XXXXXX": the PID of the process that made it.
    const QString folderPrefix = QStringLiteral("tarvel-engine-");
    const QDir root(temporaryRoot());
    const QStringList folders = root.entryList({folderPrefix + QLatin1Char('*')},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : folders) {
        const QString pid = name.mid(folderPrefix.size()).section(QLatin1Char('-'), 0, 0);
        const QString path = root.filePath(name);
        if (!processGone(pid) || !ownedBySelf(path, S_IFDIR))
            continue;
        removePipeFiles(QString(), QUrl::fromLocalFile(path + QStringLiteral("/profile")).toString(QUrl::FullyEncoded));
        QDir(path).removeRecursively();
    }
    // The UNO pipes, "tarvel_<PID>_<random>", of engines killed with their
    // process.
    const QString pipePrefix = QStringLiteral("OSL_PIPE_%1_tarvel_").arg(::getuid());
    for (const char *folder : PipeFolders) {
        const QDir pipes(QString::fromLatin1(folder));
        for (const QString &name : pipes.entryList({pipePrefix + QLatin1Char('*')}, QDir::System | QDir::Hidden)) {
            const QString path = pipes.filePath(name);
            if (processGone(name.mid(pipePrefix.size()).section(QLatin1Char('_'), 0, 0)) && ownedBySelf(path, S_IFSOCK))
                ::unlink(QFile::encodeName(path).constData());
        }
    }
}
