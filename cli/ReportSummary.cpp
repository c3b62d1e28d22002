#include "ReportSummary.h"

#include "job/DocumentOutcome.h"
#include "ReportWriter.h"
#include "StandardDescriptors.h"
#include "public/FsPath.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// The table's rows, in its order: the outcomes a record may hold.
const QVector<DocumentOutcome> &rowOutcomes()
{
    using O = DocumentOutcome;
    static const QVector<DocumentOutcome> outcomes{
        O(O::Converted), O(O::Rescued), O::skipped(O::AlreadyDone), O::skipped(O::Missing),
        O::skipped(O::SameType), O::skipped(O::NameRefused), O(O::Failed), O(O::TimedOut),
        O(O::OverBudget), O(O::EngineDied), O(O::Stopped), O(O::NotReached),
    };
    return outcomes;
}

// A row's text: the outcome's word, and a skip's reason after it.
QString rowText(const DocumentOutcome &outcome)
{
    const QString word = ReportWriter::outcomeWord(outcome.kind);
    return outcome.kind == DocumentOutcome::Skipped ? word + QStringLiteral(": ") + ReportWriter::reasonWord(outcome.reason)
                                                   : word;
}

QStringList rows()
{
    QStringList texts;
    for (const DocumentOutcome &outcome : rowOutcomes())
        texts << rowText(outcome);
    return texts;
}

} // namespace

Result ReportSummary::add(const QString &fileName)
{
    if (fileName == QStringLiteral("-") && StandardDescriptors::wasClosed(0)) {
        // It reads now as the empty null device, which would sum to nothing.
        return Result::failure(QStringLiteral("无法读取报告 -：标准输入已关闭"));
    }
    QFile file;
    const bool opened = fileName == QStringLiteral("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                        : (file.setFileName(fsPath(fileName)), file.open(QIODevice::ReadOnly));
    if (!opened) {
        return Result::failure(QStringLiteral("无法读取报告 %1：%2").arg(fileName, file.errorString()));
    }
    const QStringList known = rows();
    int number = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        ++number;
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        const QString path = record.value(QStringLiteral("path")).toString();
        // The key names a document alike under every mount point; reports
        // written before records had one name it by its path.
        const QString key = record.value(QStringLiteral("key")).toString();
        QString outcome = record.value(QStringLiteral("outcome")).toString();
        const QString reason = record.value(QStringLiteral("reason")).toString();
        if (!reason.isEmpty())
            outcome += QStringLiteral(": ") + reason;
        if (path.isEmpty() || !known.contains(outcome)) {
            // A line cut short by a full disk, say: its document is not known.
            m_warnings << QStringLiteral("%1 第 %2 行不是报告记录，已跳过").arg(fileName).arg(number);
            continue;
        }
        m_last.insert(key.isEmpty() ? path : key, outcome);
    }
    if (file.error() != QFileDevice::NoError) {
        return Result::failure(QStringLiteral("无法读取报告 %1：%2").arg(fileName, file.errorString()));
    }
    return Result::ok();
}

int ReportSummary::count(const QString &outcome) const
{
    int count = 0;
    for (const QString &last : m_last) {
        if (last == outcome)
            ++count;
    }
    return count;
}

QString ReportSummary::table() const
{
    QStringList lines;
    int width = QStringLiteral("total").size();
    for (const QString &row : rows())
        width = qMax(width, row.size());
    // Counts right-aligned under the total, the largest of them.
    const int digits = QString::number(m_last.size()).size();
    for (const QString &row : rows()) {
        const int documents = count(row);
        if (documents > 0)
            lines << QStringLiteral("%1  %2").arg(row, -width).arg(documents, digits);
    }
    lines << QStringLiteral("%1  %2").arg(QStringLiteral("total"), -width).arg(m_last.size());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool ReportSummary::allConverted() const
{
    const QStringList texts = rows();
    for (const QString &last : m_last) {
        if (!rowOutcomes().at(texts.indexOf(last)).countsAsDone())
            return false;
    }
    return m_warnings.isEmpty();
}
