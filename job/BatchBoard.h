#pragma once

#include "DocumentOutcome.h"
#include "DocumentPath.h"
#include "OutputFolder.h"
#include "OutputName.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <optional>

// What the engines of one job share: the list, handed out one document at a
// time in the list's order to whichever engine is free, each with its
// output name claimed at once (so that two documents never get one name),
// and what became of each document, waited for in the list's order by the
// job, which passes it on as if one engine had done the list.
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

    void setList(const QStringList &filePathList);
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

    const QString m_newType;
    const OutputFolder m_outputFolder;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hasList = false;
    QStringList m_paths;
    int m_next = 0;
    int m_working = 0;
    bool m_anyStarted = false;
    QString m_lastStartFailure;
    QVector<std::optional<Report>> m_reports;
    QSet<QString> m_claimed;
    QList<Message> m_closing;
};
