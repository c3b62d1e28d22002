#include "ProgressText.h"

#include "job/BatchSummary.h"
#include "public/PathText.h"

ProgressText::ProgressText(int done, int total, int waiting)
    : m_done(done)
    , m_total(total)
    , m_waiting(waiting)
{
}

std::optional<qint64> ProgressText::remainingMs() const
{
    // In whole numbers: done / total >= 1/20 exactly, so that 1 of 20 tells
    // and 1 of 21 does not.
    if (!m_elapsedMs || !documentsLeft() || m_done <= 0 || qint64(m_done) * 20 < m_total)
        return std::nullopt;
    const qint64 left = *m_elapsedMs * (m_total - m_done) / m_done;
    // Up, so that documents still to do never read as no time at all.
    return (left + 999) / 1000 * 1000;
}

QString ProgressText::text() const
{
    QString text = QStringLiteral("%1/%2").arg(m_done).arg(m_total);
    if (documentsLeft() && !m_document.isEmpty())
        text += QStringLiteral("  ") + PathText::display(m_document.mid(PathText::lastSeparator(m_document) + 1));
    if (const std::optional<qint64> left = remainingMs())
        text += QStringLiteral("  剩余约 ") + BatchSummary::duration(*left);
    if (m_waiting > 0)
        text += QStringLiteral("（另有 %1 个任务等待）").arg(m_waiting);
    return text;
}
