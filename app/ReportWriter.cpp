#include "ReportWriter.h"

#include "public/FsPath.h"

#include <QJsonArray>
#include <QJsonDocument>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {

QByteArray jsonText(const QString &text)
{
    if (text.isNull())
        return QByteArrayLiteral("null");
    // QJsonDocument holds no bare value: a one-element array, brackets off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QString ReportWriter::outcomeWord(DocumentOutcome::Kind kind)
{
    switch (kind) {
    case DocumentOutcome::Converted:
        return QStringLiteral("converted");
    case DocumentOutcome::Rescued:
        return QStringLiteral("rescued");
    case DocumentOutcome::Skipped:
        return QStringLiteral("skipped");
    case DocumentOutcome::Failed:
        return QStringLiteral("failed");
    case DocumentOutcome::TimedOut:
        return QStringLiteral("timed-out");
    case DocumentOutcome::EngineDied:
        return QStringLiteral("engine-died");
    case DocumentOutcome::Stopped:
        return QStringLiteral("stopped");
    case DocumentOutcome::NotReached:
        break;
    }
    return QStringLiteral("not-reached");
}

QString ReportWriter::reasonWord(DocumentOutcome::SkipReason reason)
{
    switch (reason) {
    case DocumentOutcome::Missing:
        return QStringLiteral("missing");
    case DocumentOutcome::SameType:
        return QStringLiteral("same-type");
    case DocumentOutcome::NameRefused:
        return QStringLiteral("name-refused");
    case DocumentOutcome::NoReason:
        break;
    }
    return QString();
}

ReportWriter::Record ReportWriter::record(const QString &path, const DocumentOutcome &outcome)
{
    Record record;
    record.path = path;
    record.outcome = outcomeWord(outcome.kind);
    if (outcome.kind == DocumentOutcome::Skipped)
        record.reason = reasonWord(outcome.reason);
    if (!outcome.output.isEmpty())
        record.output = outcome.output;
    if (!outcome.message.isEmpty())
        record.message = outcome.message;
    record.engine = outcome.engine;
    record.seconds = outcome.seconds;
    return record;
}

ReportWriter::Record ReportWriter::done(const QString &path, const QString &output)
{
    Record record;
    record.path = path;
    record.outcome = outcomeWord(DocumentOutcome::Skipped);
    record.reason = doneReason();
    record.output = output;
    return record;
}

QByteArray ReportWriter::line(const Record &record)
{
    return QByteArrayLiteral("{\"path\":") + jsonText(record.path) + QByteArrayLiteral(",\"outcome\":")
        + jsonText(record.outcome) + QByteArrayLiteral(",\"reason\":") + jsonText(record.reason)
        + QByteArrayLiteral(",\"output\":") + jsonText(record.output) + QByteArrayLiteral(",\"seconds\":")
        + (record.seconds >= 0 ? QByteArray::number(record.seconds, 'f', 3) : QByteArrayLiteral("null"))
        + QByteArrayLiteral(",\"message\":")
        + jsonText(record.message) + QByteArrayLiteral(",\"engine\":")
        + (record.engine > 0 ? QByteArray::number(record.engine) : QByteArrayLiteral("null"))
        + QByteArrayLiteral("}\n");
}

ReportWriter::ReportWriter(const QString &fileName)
    : m_file(fsPath(fileName))
{
}

bool ReportWriter::open(QString *errorText)
{
    // Unbuffered: each record goes to the file in one write of its own, so
    // that runs appending to one report never interleave within a line.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return true;
    *errorText = QStringLiteral("无法打开报告 %1：%2").arg(m_file.fileName(), m_file.errorString());
    return false;
}

bool ReportWriter::write(const Record &record)
{
    const QByteArray bytes = line(record);
    if (m_file.write(bytes) != bytes.size()) {
        m_errorText = m_file.errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    // On the disk (or the file server) before the next document starts: a
    // host that is lost keeps the record of what it finished. A pipe or a
    // terminal (--report /dev/stdout) has nothing to sync.
    if (::fdatasync(m_file.handle()) == 0 || errno == EINVAL || errno == EROFS)
        return true;
    m_errorText = qt_error_string(errno);
    return false;
#else
    if (m_file.flush())
        return true;
    m_errorText = m_file.errorString();
    return false;
#endif
}
