#include "EarlierReport.h"

#include "job/DocumentOutcome.h"
#include "ReportWriter.h"
#include "public/FsPath.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

void EarlierReport::read(const QString &fileName)
{
    QFile file(fsPath(fileName));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
        QString key = record.value(QStringLiteral("key")).toString();
        if (key.isEmpty())
            key = record.value(QStringLiteral("path")).toString();
        if (key.isEmpty())
            continue;
        const std::optional<DocumentOutcome> outcome = ReportWriter::outcomeOf(
            record.value(QStringLiteral("outcome")).toString(), record.value(QStringLiteral("reason")).toString());
        // The output of the document itself: converted, by the run or one
        // before it.
        const bool withOutput = outcome && (outcome->converted() || outcome->reason == DocumentOutcome::AlreadyDone);
        Output output;
        if (withOutput) {
            output.path = record.value(QStringLiteral("output")).toString();
            output.size = record.value(QStringLiteral("outputSize")).toVariant().toLongLong();
            output.modified = record.value(QStringLiteral("outputTime")).toVariant().toLongLong();
            if (record.value(QStringLiteral("outputSize")).isNull() || record.value(QStringLiteral("outputTime")).isNull())
                output.path.clear();
        }
        m_last.insert(key, output);
    }
}

QString EarlierReport::doneOutput(const QString &key, const QString &filePath, const QStringList &names) const
{
    const Output output = m_last.value(key);
    if (output.path.isEmpty())
        return QString();
    const QString recordedName = QFileInfo(fsPath(output.path)).fileName();
    const QFileInfo document(fsPath(filePath));
    for (const QString &name : names) {
        const QFileInfo written(fsPath(name));
        if (written.fileName() != recordedName)
            continue;
        if (written.isFile() && !written.isSymLink() && written.size() == output.size
            && written.lastModified().toMSecsSinceEpoch() == output.modified
            && written.lastModified() >= document.lastModified())
            return name;
    }
    return QString();
}
