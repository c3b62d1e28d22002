#pragma once

#include "job/DocumentOutcome.h"
#include "public/Result.h"

#include <QFile>
#include <QString>

#include <optional>

// The report of a command-line run: one JSON Lines record per document,
// appended as the document finishes and flushed to the disk at once, so
// that a run that is killed, or a host that is lost, keeps the record of
// every document it finished. Several runs may append to one report; a
// later record of a document tells what became of it last.
//
//   {"path":"/srv/a/b.doc","key":"b.doc","outcome":"converted","reason":null,
//    "output":"/srv/a/b.txt","outputSize":1042,"outputTime":1765874400000,
//    "seconds":1.342,"message":null,"engine":1}
//
// "key" names the document the way --shard does (ShardFilter::keyOf), so
// that runs of one folder mounted at different places name a document
// alike. "outcome" is one of the words of outcomeWord(); "reason" says why
// a document was skipped ("missing", "same-type", "name-refused", "done")
// and is null otherwise. "output" and "message" are null when there is
// none; "outputSize" (bytes) and "outputTime" (its modification time, in
// milliseconds since 1970 UTC) describe the output as it was when the
// record was written, null when there was none. "engine" is the number of
// the job's engine that had the document and "seconds" how long it worked
// on it, null when none did.
class ReportWriter
{
public:
    struct Record
    {
        QString path;
        QString key;
        QString outcome;
        QString reason;
        QString output;
        // Set when the output was found as the record was made.
        bool ifOutputFound = false;
        qint64 outputSize = 0;
        qint64 outputTime = 0;
        QString message;
        int engine = 0;
        // Negative when no engine worked on the document.
        double seconds = -1;
        // The fonts the document names that the machine lacks, with their
        // stand-ins.
        QVector<FontSubstitution> fonts;
    };

    static QString outcomeWord(DocumentOutcome::Kind kind);
    static QString reasonWord(DocumentOutcome::SkipReason reason);
    // The outcome a record's "outcome" and "reason" words name (its kind and
    // skip reason only); none for words no record is written with.
    static std::optional<DocumentOutcome> outcomeOf(const QString &outcome, const QString &reason);

    static Record record(const QString &path, const QString &key, const DocumentOutcome &outcome);
    // A document that failed before any engine saw it, with its message.
    static Record failed(const QString &path, const QString &key, const QString &message);
    // The record's line, ending with a line break.
    static QByteArray line(const Record &record);

    explicit ReportWriter(const QString &fileName);

    // Opens the report for appending, creating it when missing; a failure
    // says why it cannot be. A report whose last line
    // was cut short (the disk filled while a record was written) first gets
    // the line break it lacks, so that only the cut record is lost, not the
    // next one as well.
    Result open();
    // Appends the record and flushes it to the disk; a failure, with the
    // system's reason, when it was not written whole.
    Result write(const Record &record);

private:
    // Fills in what the record says of its output file.
    static void describeOutput(Record *record);
    bool endsMidLine() const;

    const QString m_fileName;
    QFile m_file;
};
