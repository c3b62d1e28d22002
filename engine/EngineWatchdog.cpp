#include "EngineWatchdog.h"

#include <algorithm>
#include <utility>

namespace {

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

void EngineWatchdog::arm(qint64 pid, int timeoutMs, std::function<bool()> overBudget)
{
    ProcessHandle process(pid);
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // A process already gone has nothing left to kill.
        m_armed = !process.isGone();
        std::swap(m_process, process);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        m_overBudget = std::move(overBudget);
        ++m_watch;
        m_kill = NotKilled;
    }
    m_changed.notify_all();
}

EngineWatchdog::Kill EngineWatchdog::disarm()
{
    ProcessHandle process;
    Kill kill = NotKilled;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_armed = false;
        m_overBudget = nullptr;
        std::swap(m_process, process);
        kill = m_kill;
    }
    return kill;
}

EngineWatchdog::Kill EngineWatchdog::kill() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_kill;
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
        Kill kill = NotKilled;
        // A stop lets the current document finish: a call still blocked a
        // grace period after the stop is taken for hung.
        if (m_stopRequested && m_stopRequested() && m_deadline > now + StopGrace)
            m_deadline = now + StopGrace;
        if (now >= m_deadline)
            kill = m_stopRequested && m_stopRequested() ? StopRequest : TimeLimit;
        if (kill == NotKilled && m_overBudget) {
            // Reads /proc: not under the lock, which arm() and disarm()
            // wait for.
            const std::function<bool()> overBudget = m_overBudget;
            const quint64 watch = m_watch;
            locker.unlock();
            const bool over = overBudget();
            locker.lock();
            if (!m_armed || watch != m_watch)
                continue;
            if (over)
                kill = Budget;
        }
        if (kill != NotKilled) {
            m_process.kill();
            m_kill = kill;
            m_armed = false;
            continue;
        }
        m_changed.wait_until(locker, std::min(m_deadline, now + PollInterval));
    }
}
