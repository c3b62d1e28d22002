#pragma once

#include <QString>
#include <QStringList>

// The private folder of one LibreOffice run, "tarvel-engine-<PID>-XXXXXX"
// for the engine or "tarvel-convert-<PID>-XXXXXX" for the one-call
// converter, in the temporary folder: the run's profile, TMPDIR and outputs.
//
// A folder outlives a process that is killed, and so do the pipes its run
// opened, which LibreOffice keeps in folders of its own. So the folder
// holds a lock file that its owner keeps locked (flock) from the folder's
// first moment to its last, and the names of its pipes. A sweep, before
// each new folder is made, removes a folder whose lock it can take, and
// that folder's pipes with it. The lock, not the PID in the name, says
// whether the owner lives: another Tarvel sharing the temporary folder from
// another PID namespace has PIDs that mean nothing here.
//
// Not thread-safe: one thread makes, uses and removes it.
class EngineFolder
{
public:
    enum Kind { Engine, Converter };

    // Sweeps the stale folders of both kinds, then makes a new one. Check
    // isValid().
    explicit EngineFolder(Kind kind);
    EngineFolder(const EngineFolder &) = delete;
    EngineFolder &operator=(const EngineFolder &) = delete;
    // Removes the folder and its pipes.
    ~EngineFolder();

    bool isValid() const { return m_lock >= 0; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;
    // The URL of the run's profile, the "profile" folder in it.
    QString profileUrl() const;
    // Adds the name of a UNO pipe the run will open ("tarvel_..."); done
    // before the run starts, so that the pipe never goes unrecorded.
    bool recordPipe(const QString &name);

    // Makes the folders of a run in `path`: tmp (its TMPDIR), out (its
    // outputs), in (the documents it is handed), pipe (its /tmp when
    // confined), home, profile, and held (what is taken out of a confined
    // engine's sight).
    static bool makeRunFolders(const QString &path);

    // The folder the private folders are made in: TMPDIR, or "/tmp" when
    // it names no folder.
    static QString temporaryRoot();
    // Removes, from temporaryRoot(), the folders of either kind whose owner
    // is gone, with their pipes: folders of our user only, never through a
    // link. A folder without a lock file (being made, or left by a version
    // without locks) goes only when the PID in its name is not in use and it
    // has not changed for a minute.
    static void removeStale();
    // The name of the single-instance pipe LibreOffice makes for a profile.
    static QString singleInstancePipeName(const QString &profileUrl);
    // Where LibreOffice keeps its pipes, whatever TMPDIR says: "/tmp" and
    // "/var/tmp". A test may point it at folders of its own; an empty list
    // brings the real ones back.
    static QStringList pipeFolders();
    static void setPipeFolders(const QStringList &folders);

private:
    QString m_path;
    QString m_error;
    int m_lock = -1;
};
