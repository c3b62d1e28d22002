#include "EngineWatchdog.h"

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_LINUX) && defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
#define TARVEL_HAVE_PIDFD 1
#endif

enum class Handle { Taken, ByPid, Gone };

// A handle on process `pid`, which stays with that process even after it
// has been reaped. ByPid: none could be had (a kernel before 5.3, a seccomp
// filter that forbids it, no descriptor left), and a call that hangs must
// still end.
Handle openHandle(qint64 pid, int &handle)
{
    handle = -1;
#ifdef TARVEL_HAVE_PIDFD
    handle = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (handle >= 0)
        return Handle::Taken;
    return errno == ESRCH ? Handle::Gone : Handle::ByPid;
#else
    Q_UNUSED(pid)
    return Handle::ByPid;
#endif
}

void closeHandle(int handle)
{
#ifndef Q_OS_WIN
    if (handle >= 0)
        ::close(handle);
#else
    Q_UNUSED(handle)
#endif
}

void killProcess(int handle, qint64 pid)
{
#ifdef Q_OS_WIN
    Q_UNUSED(handle)
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
#else
#ifdef TARVEL_HAVE_PIDFD
    if (handle >= 0) {
        ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
        return;
    }
#else
    Q_UNUSED(handle)
#endif
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// How soon a stop request is seen during a call.
constexpr std::chrono::milliseconds PollInterval(100);
// How long a call may go on after a stop before it counts as hung.
constexpr std::chrono::milliseconds StopGrace(3000);

} // namespace

EngineWatchdog::EngineWatchdog(std::function<bool()> stopRequested)
    : m_stopRequested(std::move(stopRequested))
    , m_thread([this]() { watch(); })
{
}

EngineWatchdog::~EngineWatchdog()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
    closeHandle(m_handle);
}

void EngineWatchdog::arm(qint64 pid, int timeoutMs)
{
    int handle = -1;
    const Handle taken = pid > 0 ? openHandle(pid, handle) : Handle::Gone;
    int previous = -1;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        previous = std::exchange(m_handle, handle);
        m_pid = pid;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        m_outcome = NotFired;
        // A process already gone has nothing left to kill.
        m_armed = taken != Handle::Gone;
    }
    closeHandle(previous);
    m_changed.notify_all();
}

EngineWatchdog::Outcome EngineWatchdog::disarm()
{
    int handle = -1;
    Outcome outcome = NotFired;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_armed = false;
        m_pid = 0;
        handle = std::exchange(m_handle, -1);
        outcome = m_outcome;
    }
    closeHandle(handle);
    return outcome;
}

EngineWatchdog::Outcome EngineWatchdog::outcome() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_outcome;
}

void EngineWatchdog::watch()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    while (!m_quit) {
        if (!m_armed) {
            m_changed.wait(locker);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        Outcome outcome = NotFired;
        // A stop lets the current document finish: a call still blocked a
        // grace period after the stop is taken for hung.
        if (m_stopRequested && m_stopRequested() && m_deadline > now + StopGrace)
            m_deadline = now + StopGrace;
        if (now >= m_deadline)
            outcome = m_stopRequested && m_stopRequested() ? Stopped : TimedOut;
        if (outcome != NotFired) {
            // SIGKILL also ends a stopped process.
            killProcess(m_handle, m_pid);
            m_outcome = outcome;
            m_armed = false;
            continue;
        }
        m_changed.wait_until(locker, std::min(m_deadline, now + PollInterval));
    }
}
