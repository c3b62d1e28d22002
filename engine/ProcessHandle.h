#pragma once

#include <QtGlobal>

// A handle on one process that keeps naming it after it has ended and been
// reaped, when its PID may already name another process: a pidfd on Linux.
// Where the system gives none (a kernel before 5.3, a seccomp filter that
// forbids it, no descriptor left), the process is named by its PID, and a
// process that has to end still ends.
//
// A thread other than the one that reaps the process may kill through it.
class ProcessHandle
{
public:
    ProcessHandle() = default;
    // Takes a handle on process `pid`, which must not have been reaped yet
    // by the time this returns; 0 takes none.
    explicit ProcessHandle(qint64 pid);
    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) noexcept;
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;
    ~ProcessHandle();

    // No process, or one that had already been reaped when the handle was
    // taken: nothing is left to kill.
    bool isGone() const { return m_gone; }
    qint64 pid() const { return m_pid; }

    // SIGKILL to the process and to the process group it leads, so that
    // what it forked goes with it. A process that has been reaped is left
    // alone, and so is the group then.
    void kill() const;
    // Returns when the process has ended or after at most msecs.
    void waitForEnd(int msecs) const;

private:
    void close();

    qint64 m_pid = 0;
    // The pidfd, or -1 where the process is named by its PID.
    int m_fd = -1;
    bool m_gone = true;
};
