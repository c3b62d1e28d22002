#pragma once

#include <QHash>
#include <QString>

// What a report (see ReportWriter) says of the documents that earlier runs
// converted, for --skip-done where the file system keeps no record of
// where a file came from: a document is done when its last record says it
// was converted (or found done) with an output that still has the size and
// modification time the record wrote down. A report that is missing, or
// lines that are not records, tell nothing.
class EarlierReport
{
public:
    // Reads the report; nothing when it cannot be read.
    void read(const QString &fileName);

    // Which of `names`, the names the output-name rule may have given the
    // document at `filePath`, holds the output of its last record (found by
    // `key`, the record's key, or its path in a report without keys) as the
    // record wrote it down, and not older than the document; empty when
    // none does. Only the file name of the recorded output counts, so that
    // a run under another mount point finds it too.
    QString doneOutput(const QString &key, const QString &filePath, const QStringList &names) const;

private:
    struct Output
    {
        QString path;
        qint64 size = -1;
        qint64 modified = -1;
    };
    // The last record of each document; an empty path when it did not end
    // with an output.
    QHash<QString, Output> m_last;
};
