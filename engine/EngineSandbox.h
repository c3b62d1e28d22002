#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Where LibreOffice runs: inside bubblewrap, which gives it a root of its
// own holding LibreOffice, the fonts, the loader cache and the folders of
// one private folder (the run's profile, TMPDIR, outputs and the copies of
// the documents it is handed), with no network, no other process, no
// capability, no_new_privs and, as root, an unprivileged ID. Its /tmp is a
// folder of the private folder, so that its UNO pipe can be reached from
// outside through a link.
//
// What the engine writes is the document's to command: we only ever take a
// file of its out of its sight before we read it, and hand documents in by
// a rename, never by writing through a path it may have made.
//
// The budget is set inside, on the engine itself: its address space, the
// size of any one file it writes and its number of threads. Memory is also
// watched from outside (residentBytes), since an engine that runs out of
// address space dies the way a crash does.
//
// Policy is process-wide and set by the front ends before a job starts.
// Thread-safe.
class EngineSandbox
{
public:
    struct Budget
    {
        // Resident memory of the engine and what it started.
        qint64 memoryBytes = 0;
        // Its address space: LibreOffice maps far more than it uses.
        qint64 addressSpaceBytes = 0;
        // Any one file it writes.
        qint64 fileBytes = 0;
        // Threads and processes.
        int processes = 0;
    };

    static Budget defaultBudget();
    static void setBudget(const Budget &budget);
    static Budget budget();

    // On by default. Off runs engines as before, with a warning at each
    // start.
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // Why engines cannot be confined here, as a sentence that says what to
    // do; empty when they can. Probed once per process.
    static QString unavailableReason();
    // A test stands in for the machine: as if the sandbox could not be made,
    // for `reason`; no value asks the machine again.
    static void setUnavailableForTesting(const std::optional<QString> &reason);
    // The refusal a job gets when the sandbox is on and unavailable.
    static QString refusal();
    // The warning of each start with the sandbox off.
    static QString offWarning();

    // Where the sandbox shows the private folder.
    static QString insideFolder();
    // `outsidePath`, a path in the private folder `folder`, as the engine
    // sees it.
    static QString insidePath(const QString &folder, const QString &outsidePath);
    // The ID the engine has inside: ours, or nobody's when we are root.
    static uint insideUserId();

    // The command that runs `program` with `arguments` confined, with
    // `folder` as its private folder: bwrap's arguments, then the budget's.
    static QStringList command(const QString &folder, const QString &program, const QStringList &arguments);
    // Writes what command() shows the engine of its folder (its user and
    // group); before each launch.
    static bool prepare(const QString &folder);
    // A file the engine wrote in its folder `folder` (at `path`, in out/),
    // taken where it cannot reach it: the path it has now, or empty when it
    // was anything but a file of its own (a link the engine made, say).
    static QString takeFile(const QString &folder, const QString &path);
    // Hands the engine a copy of `document` in in/`name`/; returns the
    // copy's path, empty when it could not be made.
    static QString handIn(const QString &folder, const QString &name, const QString &document);
    // Removes in/`name`/ again, whatever the engine made of it.
    static void takeBack(const QString &folder, const QString &name);
    // The program that runs it.
    static QString bwrapPath();

    // The resident memory of process `pid` and of every process it
    // started, in bytes; 0 when it is gone. Reads /proc only.
    static qint64 residentBytes(qint64 pid);
    // What process `pid` and every process it started have written so far
    // (write calls, to files or not), in bytes; 0 when it is gone.
    static qint64 writtenBytes(qint64 pid);
    // Whether a file in `folder` has grown to the file budget.
    static bool holdsFileAtBudget(const QString &folder);
};
