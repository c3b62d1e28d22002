#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Puts a time limit on engine calls that block: while armed, a thread of its
// own kills the engine process by its PID when the call overruns the limit,
// or is still blocked three seconds after a stop was requested, so that the
// blocked call fails at once. It never
// touches the engine object and never reaps the process: both stay with the
// thread that makes the calls.
class EngineWatchdog
{
public:
    enum Outcome { NotFired, TimedOut, Stopped };

    // stopRequested is polled from the watchdog's thread: it must be
    // thread-safe (QThread::isInterruptionRequested is).
    explicit EngineWatchdog(std::function<bool()> stopRequested);
    EngineWatchdog(const EngineWatchdog &) = delete;
    EngineWatchdog &operator=(const EngineWatchdog &) = delete;
    ~EngineWatchdog();

    // Watches process `pid` from now on for at most timeoutMs; a pid of 0
    // (no process) is watched for nothing.
    void arm(qint64 pid, int timeoutMs);
    // Ends the watch; says whether, and why, the process was killed.
    Outcome disarm();

private:
    void watch();

    std::function<bool()> m_stopRequested;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_pid = 0;
    std::chrono::steady_clock::time_point m_deadline;
    Outcome m_outcome = NotFired;
    bool m_armed = false;
    bool m_quit = false;
    std::thread m_thread;
};
