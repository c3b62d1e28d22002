#pragma once

#include "public/Result.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Sums the reports of command-line runs (see ReportWriter) into one table
// of documents per outcome. A document found in several records, of one
// report or of several, counts once, by its last record: a shard run again
// after a lost host counts each document as it ended. A document is known
// by its record's key (the same under every mount point of its folder),
// or by its path in a record without one.
class ReportSummary
{
public:
    // Reads one report ("-": standard input) after those read before; a
    // failure says why it cannot be read. A line that is not a record is
    // passed over with a warning.
    Result add(const QString &fileName);

    // One line per outcome that occurred ("skipped: done" for a skip with
    // its reason), in a fixed order, then the total.
    QString table() const;
    // How many documents have a record.
    int documents() const { return m_last.size(); }
    // How many documents ended as `outcome` ("converted", "skipped: done").
    int count(const QString &outcome) const;
    // Whether every document was converted, by this run or an earlier one,
    // or was gone by its turn: what makes tarvel convert end with 0.
    bool allConverted() const;
    // The lines passed over, one text each.
    QStringList warnings() const { return m_warnings; }

private:
    QHash<QString, QString> m_last;
    QStringList m_warnings;
};
