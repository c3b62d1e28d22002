#include "LibreOfficeProcess.h"

#include "EngineFolder.h"
#include "EngineLaunch_p.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

// Launching, watching and killing the engine process: POSIX only.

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
