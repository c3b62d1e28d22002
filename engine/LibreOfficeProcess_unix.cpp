#include "LibreOfficeProcess.h"

#include "OfficeEngineError.h"
#include "public/FsPath.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// Launching, watching and killing the engine process, and the pipes a
// killed engine leaves: POSIX only.

namespace {

// argv and envp built before fork(): the child may only make
// async-signal-safe calls until it has exec'ed.
class CStrings
{
public:
    void append(const QString &text) { m_strings.push_back(text.toLocal8Bit().toStdString()); }
    void append(const char *text) { m_strings.emplace_back(text); }
    char **data()
    {
        m_pointers.clear();
        for (std::string &s : m_strings)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<std::string> m_strings;
    std::vector<char *> m_pointers;
};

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

[[noreturn]] void runChild(const char *binary, char **argv, char **envp, pid_t parent, int devNull)
{
    // The engine must not outlive us: SIGKILL when the launching thread
    // ends, and a parent already gone is caught by the check after it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::close_range(3, ~0U, 0);
    ::execve(binary, argv, envp);
    ::_exit(127);
}

} // namespace

void LibreOfficeProcess::launch()
{
    if (isRunning())
        return;
    requireBinary();
    const QString binary = binaryPath();

    preparePrivateDir();

    CStrings argv;
    argv.append(binary);
    argv.append(QStringLiteral("-env:UserInstallation=") + m_profileUrl);
    for (const char *option : {"--headless", "--invisible", "--nocrashreport", "--nodefault", "--nologo",
                               "--nofirststartwizard", "--norestore", "--nolockcheck"})
        argv.append(option);
    argv.append(QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName));

    CStrings envp;
    for (char **variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "TMPDIR=", 7) != 0)
            envp.append(*variable);
    }
    envp.append(QStringLiteral("TMPDIR=") + m_privateDir->filePath(QStringLiteral("tmp")));

    const std::string binaryName = binary.toLocal8Bit().toStdString();
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        throw OfficeEngineError(QStringLiteral("无法启动 LibreOffice 引擎：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    char **args = argv.data();
    char **environment = envp.data();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        runChild(binaryName.c_str(), args, environment, parent, devNull);
    const int forkError = errno;
    ::close(devNull);
    if (pid < 0)
        throw OfficeEngineError(QStringLiteral("无法启动 LibreOffice 引擎：%1").arg(QString::fromLocal8Bit(std::strerror(forkError))));
    m_pid = pid;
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
    // An engine that ends normally removes its pipes; a killed one leaves
    // them in the fixed folder of LibreOffice's pipes (not in TMPDIR). Only
    // these two names are ours: other pipes there may well belong to the
    // user's own LibreOffice.
    const QString prefix = QStringLiteral("OSL_PIPE_%1_").arg(::getuid());
    for (const char *folder : {"/tmp", "/var/tmp"}) {
        for (const QString &name : {m_pipeName, singleInstancePipeName(m_profileUrl)}) {
            const QByteArray path = QFile::encodeName(QString::fromLatin1(folder) + QLatin1Char('/') + prefix + name);
            struct stat info;
            if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
                ::unlink(path.constData());
        }
    }
}
