#include "LibreOfficeConverter.h"

#include "public/FsPath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The exit code of a first start on a new profile: the profile is made and
// LibreOffice wants to be started again (its shell wrapper would do that).
constexpr int RestartExitCode = 81;
constexpr int MaxRuns = 3;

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

enum class RunResult { Exited, Failed, Killed };

// Runs argv to its end, killing it at the deadline or on a stop request.
// exitCode is set when it exited by itself.
RunResult run(CStrings &argv, CStrings &envp, const QElapsedTimer &timer, int timeoutMs,
              const std::function<bool()> &stopRequested, int &exitCode)
{
    char **args = argv.data();
    char **environment = envp.data();
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return RunResult::Failed;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The converter must not
        // outlive the thread that started it.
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
        ::execve(args[0], args, environment);
        ::_exit(127);
    }
    ::close(devNull);
    if (pid < 0)
        return RunResult::Failed;
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            if (!WIFEXITED(status))
                return RunResult::Failed;
            exitCode = WEXITSTATUS(status);
            return RunResult::Exited;
        }
        if (result < 0 && errno != EINTR)
            return RunResult::Failed;
        if (timer.elapsed() >= timeoutMs || (stopRequested && stopRequested())) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return RunResult::Killed;
        }
        QThread::msleep(50);
    }
}

} // namespace

LibreOfficeConverter::LibreOfficeConverter(const QString &programDir)
    : m_programDir(programDir)
{
}

bool LibreOfficeConverter::convert(const QString &path, const QString &fileName, const QString &target, int timeoutMs,
                                   const std::function<bool()> &stopRequested) const
{
    QElapsedTimer timer;
    timer.start();
    const QString source = QFileInfo(fsPath(path)).absoluteFilePath();
    if (!QFileInfo(source).isFile())
        return false;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tarvel-convert-XXXXXX"));
    if (!work.isValid() || !QDir(work.path()).mkpath(QStringLiteral("tmp")) || !QDir(work.path()).mkpath(QStringLiteral("out")))
        return false;
    const QString out = work.filePath(QStringLiteral("out"));

    CStrings argv;
    argv.append(m_programDir + QStringLiteral("/soffice.bin"));
    argv.append(QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded));
    for (const char *option : {"--headless", "--invisible", "--nocrashreport", "--nodefault", "--nologo",
                               "--nofirststartwizard", "--norestore", "--nolockcheck", "--convert-to"})
        argv.append(option);
    argv.append(target);
    argv.append("--outdir");
    argv.append(out);
    // Absolute, so a name that starts with "-" is never taken for an option.
    argv.append(source);

    CStrings envp;
    for (char **variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "TMPDIR=", 7) != 0)
            envp.append(*variable);
    }
    envp.append(QStringLiteral("TMPDIR=") + work.filePath(QStringLiteral("tmp")));

    int exitCode = -1;
    for (int runs = 0; runs < MaxRuns; ++runs) {
        if (run(argv, envp, timer, timeoutMs, stopRequested, exitCode) != RunResult::Exited)
            return false;
        if (exitCode != RestartExitCode)
            break;
    }
    // The converter names its output after the source; it is the only file.
    const QFileInfoList made = QDir(out).entryInfoList(QDir::Files | QDir::Hidden);
    if (exitCode != 0 || made.size() != 1 || made.first().size() == 0)
        return false;
    QFile result(made.first().absoluteFilePath());
    if (!result.open(QIODevice::ReadOnly))
        return false;
    QSaveFile saved(fsPath(fileName));
    if (!saved.open(QIODevice::WriteOnly))
        return false;
    while (!result.atEnd()) {
        const QByteArray chunk = result.read(1 << 20);
        if (chunk.isEmpty() || saved.write(chunk) != chunk.size()) {
            saved.cancelWriting();
            return false;
        }
    }
    return saved.commit();
}
