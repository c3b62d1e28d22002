#include "ChildProcess.h"

#include "EngineLaunch_p.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <sys/wait.h>

namespace {

// How soon a stop request is seen while waiting.
constexpr int StopPollMs = 50;

} // namespace

ChildProcess::~ChildProcess()
{
    kill();
}

void ChildProcess::launch(const QString &binary, const QString &profileUrl, const QString &tmpDir,
                          const QStringList &arguments, const QString &sandboxFolder)
{
    kill();
    const qint64 pid = launchEngine(binary, profileUrl, tmpDir, arguments, sandboxFolder);
    // Not reaped before this: the handle is taken on our own child.
    m_handle = ProcessHandle(pid);
    m_confined = !sandboxFolder.isEmpty();
    m_exitCode = -1;
    m_exitSignal = 0;
}

bool ChildProcess::isRunning()
{
    if (m_handle.pid() <= 0)
        return false;
    int status = 0;
    const pid_t result = ::waitpid(static_cast<pid_t>(m_handle.pid()), &status, WNOHANG);
    if (result == 0 || (result < 0 && errno == EINTR))
        return true;
    // An error leaves the end unknown: the process is no longer ours.
    reaped(result > 0 ? std::optional<int>(status) : std::nullopt);
    return false;
}

ChildProcess::Wait ChildProcess::waitForExit(int msecs, const std::function<bool()> &stopRequested)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!isRunning())
            return Wait::Exited;
        const qint64 left = msecs - timer.elapsed();
        if (left <= 0)
            return Wait::TimedOut;
        if (stopRequested && stopRequested())
            return Wait::Stopped;
        m_handle.waitForEnd(static_cast<int>(std::min<qint64>(left, stopRequested ? StopPollMs : left)));
    }
}

void ChildProcess::kill()
{
    if (!isRunning())
        return;
    m_handle.kill();
    int status = 0;
    pid_t result = -1;
    while ((result = ::waitpid(static_cast<pid_t>(m_handle.pid()), &status, 0)) < 0 && errno == EINTR) {
    }
    reaped(result > 0 ? std::optional<int>(status) : std::nullopt);
}

void ChildProcess::reaped(std::optional<int> status)
{
    // bwrap ends with 128 and the signal that ended what it ran.
    if (status && WIFEXITED(*status) && m_confined && WEXITSTATUS(*status) > 128 && WEXITSTATUS(*status) < 128 + 65)
        m_exitSignal = WEXITSTATUS(*status) - 128;
    else if (status && WIFEXITED(*status))
        m_exitCode = WEXITSTATUS(*status);
    else if (status && WIFSIGNALED(*status))
        m_exitSignal = WTERMSIG(*status);
    m_handle = ProcessHandle();
}

QString ChildProcess::exitDescription() const
{
    if (m_exitSignal != 0)
        return QStringLiteral("信号 %1").arg(m_exitSignal);
    return QStringLiteral("退出码 %1").arg(m_exitCode);
}
