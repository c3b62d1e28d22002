#pragma once

#include "ChildProcess.h"

#include <QString>

#include <memory>

class EngineFolder;

// One private headless LibreOffice: soffice.bin launched directly (the
// soffice shell wrapper would hide the engine's PID) with a user profile and
// a TMPDIR of its own, so it never meets the user's own LibreOffice, and
// listening on a UNO pipe with a name of its own. The process is killed
// when the thread that launched it ends, and with it the program.
//
// The private folder is an EngineFolder, which also sees to the pipes a
// killed engine leaves. Its profile keeps the engine from making lock files,
// running macros and fetching or updating what documents link to. The
// engine runs confined (EngineSandbox) unless the sandbox is off: it sees
// its folder alone, documents are handed to it as copies there, and its
// pipe is reached through a link where our side of UNO looks for it. A
// UTF-8 character type is given to an engine that would inherit the C
// locale, which cannot name non-ASCII files.
//
// Not thread-safe: one thread launches, polls and ends it.
class LibreOfficeProcess
{
public:
    // The exit code of a first start on a new profile: the profile is made
    // and the engine wants to be started again.
    static constexpr int RestartExitCode = 81;

    explicit LibreOfficeProcess(const QString &programDir);
    LibreOfficeProcess(const LibreOfficeProcess &) = delete;
    LibreOfficeProcess &operator=(const LibreOfficeProcess &) = delete;
    // Kills a process still running and removes its files.
    ~LibreOfficeProcess();

    QString binaryPath() const;
    // Throws OfficeEngineError when the engine's program is not there.
    void requireBinary() const;
    // Launches the engine (again, after it ended, with the same profile and
    // pipe). Throws OfficeEngineError when it cannot be launched.
    void launch();
    // "uno:pipe,name=...;urp;StarOffice.ComponentContext"
    QString connectionUrl() const;
    // Set by the first launch.
    QString pipeName() const { return m_pipeName; }
    QString profileUrl() const { return m_profileUrl; }
    // A folder of the private folder for the engine's outputs before they
    // are put in place; made by the first launch.
    QString outputDir() const;

    // Prepares a new profile folder so that the engine starts once, without
    // its first-start work, and keeps no lock files and fetches no links.
    static void seedProfile(const QString &programDir, const QString &profile);

    // Never blocks; notices (and reaps) a process that has ended.
    bool isRunning() { return m_process.isRunning(); }
    // Waits at most `msecs` for the process to end by itself.
    bool waitForExit(int msecs) { return m_process.waitForExit(msecs) == ChildProcess::Wait::Exited; }
    // See ChildProcess.
    int exitCode() const { return m_process.exitCode(); }
    QString exitDescription() const { return m_process.exitDescription(); }
    qint64 processId() const { return m_process.processId(); }

    // Kills the process if it is still running, then removes the private
    // profile, TMPDIR and the pipe files a killed engine leaves behind.
    void cleanUp();

    // Whether the engine runs confined (EngineSandbox); set by the first
    // launch.
    bool isConfined() const { return m_confined; }
    // A path or file URL of the private folder as the engine sees it.
    QString insidePath(const QString &path) const;
    QString insideUrl(const QString &url) const;
    // The file to hand the engine for the document at `local` (as the file
    // system takes it): the document itself, or for a confined engine a
    // copy in its folder (empty when it cannot be made), which
    // unstageDocument removes.
    QString stageDocument(const QString &local);
    void unstageDocument(const QString &copy);
    // A file the engine wrote in outputDir(), to be read: for a confined
    // engine moved where it cannot reach it, and empty when it was no file
    // of its own (EngineSandbox::takeFile).
    QString takeOutput(const QString &written) const;
    // The private folder, once made.
    QString folderPath() const;

private:
    void preparePrivateDir();

    QString m_programDir;
    std::unique_ptr<EngineFolder> m_privateDir;
    QString m_profileUrl;
    QString m_pipeName;
    bool m_confined = false;
    quint64 m_staged = 0;
    // Declared last: the engine is killed before its folder goes.
    ChildProcess m_process;
};
