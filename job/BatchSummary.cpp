/*
 * Sorts each outcome into one of three counters or the stop flag, then formats them with the
 * elapsed time.
 */
#include "BatchSummary.h"

BatchSummary::BatchSummary()
{
    m_clock.start();
}

void BatchSummary::add(const DocumentOutcome &outcome)
{
    // Rescued counts as converted; the last branch takes TimedOut, OverBudget, EngineDied and
    // NotReached as well as Failed.
    if (outcome.converted())
        ++m_converted;
    else if (outcome.kind == DocumentOutcome::Stopped)
        m_stopped = true;
    else if (outcome.kind == DocumentOutcome::Skipped)
        ++m_skipped;
    else
        ++m_failed;
}

QString BatchSummary::line() const
{
    const QString text = m_stopped ? QStringLiteral("已停止：%1 个成功，%2 个失败，%3 个跳过，用时 %4")
                                   : QStringLiteral("完成：%1 个成功，%2 个失败，%3 个跳过，用时 %4");
    return text.arg(m_converted).arg(m_failed).arg(m_skipped).arg(duration(m_clock.elapsed()));
}

QString BatchSummary::duration(qint64 ms)
{
    // Drops the fraction: 59999 ms is 59 s, shown as "0:59".
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
