#include "EngineWatchdog.h"

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace {

void killProcess(qint64 pid)
{
#ifdef Q_OS_WIN
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
#else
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
}

void EngineWatchdog::arm(qint64 pid, int timeoutMs)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_pid = pid;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        m_outcome = NotFired;
        m_armed = pid > 0;
    }
    m_changed.notify_all();
}

EngineWatchdog::Outcome EngineWatchdog::disarm()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_armed = false;
    m_pid = 0;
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
            // The process is a child that only the calling thread reaps, and
            // it cannot reap it while the call is blocked: the PID is still
            // ours. SIGKILL also ends a stopped process.
            killProcess(m_pid);
            m_outcome = outcome;
            m_armed = false;
            continue;
        }
        m_changed.wait_until(locker, std::min(m_deadline, now + PollInterval));
    }
}
