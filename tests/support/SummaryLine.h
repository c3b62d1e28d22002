#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The line a batch ends with, in the window's log and on the command line's
// standard output (BatchSummary): its counts are the test's to check, its
// time is whatever the run took.
inline bool isSummaryLine(const QString &line, int converted, int failed, int skipped, bool stopped = false)
{
    const QString pattern = QStringLiteral("^%1：%2 个成功，%3 个失败，%4 个跳过，用时 \\d+:\\d\\d$")
                                .arg(stopped ? QStringLiteral("已停止") : QStringLiteral("完成"))
                                .arg(converted)
                                .arg(failed)
                                .arg(skipped);
    return QRegularExpression(pattern).match(line).hasMatch();
}

// `lines` without the summary line they end with; unchanged when the last
// one is not a summary of any counts.
inline QStringList withoutSummary(QStringList lines)
{
    static const QRegularExpression any(QStringLiteral("^(完成|已停止)：\\d+ 个成功，\\d+ 个失败，\\d+ 个跳过，用时 \\d+:\\d\\d$"));
    if (!lines.isEmpty() && any.match(lines.last()).hasMatch())
        lines.removeLast();
    return lines;
}
