#pragma once

#include "ProcessHandle.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A process of LibreOffice's we launched: the engine or a run of the
// one-call converter. It is watched without blocking, waited for with a time
// limit and a stop request, killed together with what it forked, reaped,
// and its end told in words. One that still runs is killed and reaped when
// the object goes, and it dies with the thread that launched it.
//
// Not thread-safe: one thread launches, waits, kills and reaps. Another
// thread may only kill it, through a ProcessHandle of its own.
class ChildProcess
{
public:
    enum class Wait { Exited, TimedOut, Stopped };

    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // Launches soffice.bin `binary` headless (see launchEngine), ending a
    // process it still runs first. Throws OfficeEngineError when it cannot
    // be launched.
    // With a sandboxFolder it runs confined, the paths as it sees them.
    void launch(const QString &binary, const QString &profileUrl, const QString &tmpDir,
                const QStringList &arguments, const QString &sandboxFolder = QString());

    // Never blocks; notices (and reaps) a process that has ended.
    bool isRunning();
    // Waits at most msecs for the process to end by itself, or until
    // stopRequested() says so; the process is left as it is.
    Wait waitForExit(int msecs, const std::function<bool()> &stopRequested = nullptr);
    // Kills the process, with its process group, and reaps it.
    void kill();

    // The PID while running, else 0.
    qint64 processId() const { return m_handle.pid(); }
    // How the ended process ended: its exit code, or -1 when a signal
    // ended it (or the code could not be learnt).
    int exitCode() const { return m_exitCode; }
    // A short text saying how it ended, e.g. "退出码 1" or "信号 9".
    QString exitDescription() const;

private:
    // status: as waitpid() gave it, none when the end is unknown.
    void reaped(std::optional<int> status);

    ProcessHandle m_handle;
    int m_exitCode = -1;
    int m_exitSignal = 0;
    bool m_confined = false;
};
