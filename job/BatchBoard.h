#pragma once

#include "DocumentOutcome.h"
#include "DocumentPath.h"
#include "OutputFolder.h"
#include "OutputName.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <optional>

// What the engines of one job share: the list, handed out one document at a
// time to whichever engine is free (in the list's order to one engine; to
// several, the documents large enough to make a tail first, see setList),
// each with its output name claimed in the list's order (so that two
// documents never get one name, and the earlier of two gets the name one
// engine would have given it), and what became of each document, waited
// for in the list's order by the job, which passes it on as if one engine
// had done the list.
class BatchBoard
{
public:
    struct Message
    {
        bool error = false;
        QString text;
        // Neither progress nor a failure: something the user should know
        // of a document that was converted.
        bool warning = false;
    };

    // A document handed to an engine.
    struct Task
    {
        int index = -1;
        DocumentPath source;
        // Whether anything was at the path when it was handed out.
        bool exists = false;
        // The rule's name for the path, for the export branch composed from
        // the form the engine is handed; empty with a refusal when the rule
        // refuses the path, or when nothing is at the path.
        OutputName output;
    };

    // Everything a document said, in order, and what became of it.
    struct Report
    {
        QList<Message> messages;
        DocumentOutcome outcome;
    };

    // The list may come later (setList): engines start while it is made.
    explicit BatchBoard(const QString &newType, const OutputFolder &outputFolder = OutputFolder());

    // Takes each document's size and whether it is there, and says how many
    // of `engines` the list has work for: no more than there are documents
    // at their paths, at least 1. For more than one, a document whose size
    // stands out against an engine's share of the list is handed out
    // before the others, the largest first, so that no engine is left
    // with a long document at the end while the others have quit; the rest
    // keep the list's order, so that the messages, which follow the list,
    // come as the batch goes. Sizes are read once, here: on the job's
    // thread, where the list may have been made.
    int setList(const QStringList &filePathList, int engines = 1);
    // Before each engine's start.
    void addEngine();

    // Engine side. The next document not handed out yet, once the list is
    // there; false when there is none.
    bool take(Task *task);
    void finish(int index, const Report &report);
    // An engine that takes no more documents: it ended normally, or its
    // start failed (startFailure says why).
    void retire(bool started, const QString &startFailure = QString());
    // A message for after every document (an engine's quit that failed).
    void addClosingMessage(const Message &message);

    // Job side. Waits for the report of the document at `index`; false when
    // none will come: no engine is left to take it.
    bool waitFor(int index, Report *report);
    // Once every engine has retired.
    bool anyStarted() const;
    QString lastStartFailure() const;
    QList<Message> closingMessages() const;

private:
    bool claimed(const QString &local) const;
    // With the lock held: the task of the document at `index`, its name
    // claimed.
    Task prepare(int index);

    const QString m_newType;
    const OutputFolder m_outputFolder;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hasList = false;
    QStringList m_paths;
    // The list's places in the order they are handed out, and how far.
    QVector<int> m_order;
    int m_nextInOrder = 0;
    QVector<bool> m_handedOut;
    // Documents of a list's first places prepared ahead of their turn, so
    // that names are claimed in the list's order: every place before
    // m_preparedUpTo is prepared or handed out.
    QHash<int, Task> m_prepared;
    int m_preparedUpTo = 0;
    int m_working = 0;
    bool m_anyStarted = false;
    QString m_lastStartFailure;
    QVector<std::optional<Report>> m_reports;
    QSet<QString> m_claimed;
    QList<Message> m_closing;
};
