#pragma once

#include "DocumentOutcome.h"

#include <QElapsedTimer>
#include <QString>

// What a batch came to, counted from its documents' outcomes, and the one
// line that says so when it ends, in the window's log and last on the
// command line's standard output alike:
//   "完成：12 个成功，1 个失败，3 个跳过，用时 1:05" ("已停止：…" after a stop)
class BatchSummary
{
public:
    // Counts time from now.
    BatchSummary();

    void add(const DocumentOutcome &outcome);
    // A stop left documents unconverted, whether or not one had an outcome.
    void markStopped() { m_stopped = true; }

    int converted() const { return m_converted; }
    int failed() const { return m_failed; }
    int skipped() const { return m_skipped; }
    bool stopped() const { return m_stopped; }
    QString line() const;
    // `ms` as minutes and seconds, "m:ss" ("0:07", "75:00").
    static QString duration(qint64 ms);

private:
    QElapsedTimer m_clock;
    int m_converted = 0;
    int m_failed = 0;
    int m_skipped = 0;
    bool m_stopped = false;
};
