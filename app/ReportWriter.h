#pragma once

#include "DocumentOutcome.h"

#include <QFile>
#include <QString>

// The report of a command-line run: one JSON Lines record per document,
// appended as the document finishes and flushed to the disk at once, so
// that a run that is killed, or a host that is lost, keeps the record of
// every document it finished. Several runs may append to one report; a
// later record of a document tells what became of it last.
//
//   {"path":"a/b.doc","outcome":"converted","reason":null,"output":"a/b.txt",
//    "message":null,"engine":1}
//
// "outcome" is one of the words of outcomeWord(); "reason" says why a
// document was skipped ("missing", "same-type", "name-refused", "done") and
// is null otherwise. "output" and "message" are null when there is none;
// "engine" is the number of the job's engine that had the document, null
// when none did.
class ReportWriter
{
public:
    struct Record
    {
        QString path;
        QString outcome;
        QString reason;
        QString output;
        QString message;
        int engine = 0;
        // Negative when no engine worked on the document.
        double seconds = -1;
    };

    static QString outcomeWord(DocumentOutcome::Kind kind);
    static QString reasonWord(DocumentOutcome::SkipReason reason);
    static QString doneReason() { return QStringLiteral("done"); }

    static Record record(const QString &path, const DocumentOutcome &outcome);
    // A document whose earlier output was found whole (--skip-done).
    static Record done(const QString &path, const QString &output);
    // The record's line, ending with a line break.
    static QByteArray line(const Record &record);

    explicit ReportWriter(const QString &fileName);

    // Opens the report for appending, creating it when missing; false, with
    // the reason in `errorText`, when it cannot be.
    bool open(QString *errorText);
    // Appends the record and flushes it to the disk; false when it was not
    // written whole.
    bool write(const Record &record);
    // Why the last write failed.
    QString errorString() const { return m_errorText; }

private:
    QFile m_file;
    QString m_errorText;
};
