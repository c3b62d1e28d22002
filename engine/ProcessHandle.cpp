#include "ProcessHandle.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#if defined(Q_OS_LINUX) && defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
#define TARVEL_HAVE_PIDFD 1
#endif

namespace {

// How often the end of a process named by its PID alone is looked for.
constexpr int ByPidPollMs = 20;

} // namespace

ProcessHandle::ProcessHandle(qint64 pid)
    : m_pid(pid)
    , m_gone(pid <= 0)
{
#ifdef TARVEL_HAVE_PIDFD
    if (m_gone)
        return;
    m_fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    m_gone = m_fd < 0 && errno == ESRCH;
#endif
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : m_pid(std::exchange(other.m_pid, 0))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_gone(std::exchange(other.m_gone, true))
{
}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept
{
    if (this != &other) {
        close();
        m_pid = std::exchange(other.m_pid, 0);
        m_fd = std::exchange(other.m_fd, -1);
        m_gone = std::exchange(other.m_gone, true);
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    close();
}

void ProcessHandle::close()
{
#ifndef Q_OS_WIN
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

void ProcessHandle::kill() const
{
    if (m_gone)
        return;
#ifdef Q_OS_WIN
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(m_pid))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
#else
    const pid_t pid = static_cast<pid_t>(m_pid);
#ifdef TARVEL_HAVE_PIDFD
    if (m_fd >= 0) {
        // The group is named by the leader's PID, which is ours for as long
        // as the leader has not been reaped, and after that for as long as
        // a process of the group lives. Only a signal the pidfd delivered
        // proves the former; the PID would have to come round the whole
        // PID space between the two calls for the latter to be needed.
        if (::syscall(SYS_pidfd_send_signal, m_fd, SIGKILL, nullptr, 0) == 0)
            ::kill(-pid, SIGKILL);
        return;
    }
#endif
    // SIGKILL also ends a stopped process. A process that leads no group
    // has no group of its PID: nothing else can be hit.
    ::kill(pid, SIGKILL);
    ::kill(-pid, SIGKILL);
#endif
}

void ProcessHandle::waitForEnd(int msecs) const
{
    if (msecs <= 0)
        return;
#ifdef TARVEL_HAVE_PIDFD
    // A pidfd turns readable when its process ends.
    if (m_fd >= 0) {
        pollfd watched{m_fd, POLLIN, 0};
        ::poll(&watched, 1, msecs);
        return;
    }
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(msecs, ByPidPollMs)));
}
