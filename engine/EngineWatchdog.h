#pragma once

#include "ProcessHandle.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Puts a time limit on engine calls that block: while armed, a thread of its
// own kills the engine process when the call overruns the limit, or is
// still blocked three seconds after a stop was requested, so that the
// blocked call fails at once. It never touches the engine object and never
// reaps the process: both stay with the thread that makes the calls.
//
// The calling thread may reap an engine that died during the call before
// it disarms, and its PID may then name another process. So the watch
// takes a ProcessHandle on the process when it is armed and kills through
// it, the engine's process group with it.
class EngineWatchdog
{
public:
    // Why the watch killed the process: not at all, at the time limit, for a
    // stop request, or when it went over its budget.
    enum Kill { NotKilled, TimeLimit, StopRequest, Budget };

    // stopRequested is polled from the watchdog's thread: it must be
    // thread-safe (QThread::isInterruptionRequested is).
    explicit EngineWatchdog(std::function<bool()> stopRequested);
    EngineWatchdog(const EngineWatchdog &) = delete;
    EngineWatchdog &operator=(const EngineWatchdog &) = delete;
    ~EngineWatchdog();

    // Watches process `pid` from now on for at most timeoutMs; a pid of 0
    // (no process) is watched for nothing. Called by the thread that reaps
    // the process, while it has not been reaped. overBudget, when given, is
    // asked at every look from the watchdog's thread (it must be
    // thread-safe) and kills the process when it says so.
    void arm(qint64 pid, int timeoutMs, std::function<bool()> overBudget = nullptr);
    // Ends the watch; says whether, and why, the process was killed.
    Kill disarm();
    // Whether, and why, the process has been killed so far; the watch goes
    // on.
    Kill kill() const;

private:
    void watch();

    std::function<bool()> m_stopRequested;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    ProcessHandle m_process;
    std::chrono::steady_clock::time_point m_deadline;
    std::function<bool()> m_overBudget;
    // Counts the watches, so that a look made without the lock is not
    // taken for a later watch's.
    quint64 m_watch = 0;
    Kill m_kill = NotKilled;
    bool m_armed = false;
    bool m_quit = false;
    std::thread m_thread;
};
