#include "ReportWriter.h"

#include "public/FsPath.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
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

// [{"font":…,"substitute":…}, …]
QByteArray jsonFonts(const QVector<FontSubstitution> &fonts)
{
    QByteArray array = "[";
    for (const FontSubstitution &font : fonts) {
        if (array.size() > 1)
            array += ',';
        array += QByteArrayLiteral("{\"font\":") + jsonText(font.font) + QByteArrayLiteral(",\"substitute\":")
                 + jsonText(font.substitute) + '}';
    }
    return array + ']';
}

QByteArray jsonNumber(bool ifKnown, qint64 number)
{
    return ifKnown ? QByteArray::number(number) : QByteArrayLiteral("null");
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
    case DocumentOutcome::OverBudget:
        return QStringLiteral("over-budget");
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
    case DocumentOutcome::AlreadyDone:
        return QStringLiteral("done");
    case DocumentOutcome::NoReason:
        break;
    }
    return QString();
}

ReportWriter::Record ReportWriter::record(const QString &path, const QString &key, const DocumentOutcome &outcome)
{
    Record record;
    record.path = path;
    record.key = key;
    record.outcome = outcomeWord(outcome.kind);
    if (!outcome.output.isEmpty())
        record.output = outcome.output;
    if (!outcome.message.isEmpty())
        record.message = outcome.message;
    if (outcome.kind == DocumentOutcome::Skipped)
        record.reason = reasonWord(outcome.reason);
    // The job names an engine only where one worked on the document (the
    // export branch opens a document before its name is refused).
    record.engine = outcome.engine;
    record.seconds = outcome.seconds;
    record.fonts = outcome.fonts;
    describeOutput(&record);
    return record;
}

std::optional<DocumentOutcome> ReportWriter::outcomeOf(const QString &outcome, const QString &reason)
{
    // Read back through the words it was written with, so that the two
    // directions cannot drift apart.
    for (int kind = DocumentOutcome::Converted; kind <= DocumentOutcome::NotReached; ++kind) {
        if (outcomeWord(DocumentOutcome::Kind(kind)) != outcome)
            continue;
        if (kind != DocumentOutcome::Skipped)
            return reason.isEmpty() ? std::optional<DocumentOutcome>(DocumentOutcome(DocumentOutcome::Kind(kind)))
                                    : std::nullopt;
        for (int why = DocumentOutcome::Missing; why <= DocumentOutcome::AlreadyDone; ++why) {
            if (reasonWord(DocumentOutcome::SkipReason(why)) == reason)
                return DocumentOutcome::skipped(DocumentOutcome::SkipReason(why));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

ReportWriter::Record ReportWriter::failed(const QString &path, const QString &key, const QString &message)
{
    return record(path, key, DocumentOutcome::withMessage(DocumentOutcome::Failed, message));
}

void ReportWriter::describeOutput(Record *record)
{
    if (record->output.isNull())
        return;
    const QFileInfo info(fsPath(record->output));
    if (!info.isFile())
        return;
    record->ifOutputFound = true;
    record->outputSize = info.size();
    record->outputTime = info.lastModified().toMSecsSinceEpoch();
}

QByteArray ReportWriter::line(const Record &record)
{
    return QByteArrayLiteral("{\"path\":") + jsonText(record.path) + QByteArrayLiteral(",\"key\":")
        + jsonText(record.key) + QByteArrayLiteral(",\"outcome\":") + jsonText(record.outcome)
        + QByteArrayLiteral(",\"reason\":") + jsonText(record.reason) + QByteArrayLiteral(",\"output\":")
        + jsonText(record.output) + QByteArrayLiteral(",\"outputSize\":")
        + jsonNumber(record.ifOutputFound, record.outputSize) + QByteArrayLiteral(",\"outputTime\":")
        + jsonNumber(record.ifOutputFound, record.outputTime) + QByteArrayLiteral(",\"seconds\":")
        + (record.seconds >= 0 ? QByteArray::number(record.seconds, 'f', 3) : QByteArrayLiteral("null"))
        + QByteArrayLiteral(",\"message\":") + jsonText(record.message) + QByteArrayLiteral(",\"engine\":")
        + jsonNumber(record.engine > 0, record.engine) + QByteArrayLiteral(",\"fonts\":") + jsonFonts(record.fonts)
        + QByteArrayLiteral("}\n");
}

ReportWriter::ReportWriter(const QString &fileName)
    : m_fileName(fsPath(fileName))
{
}

Result ReportWriter::open()
{
    // Unbuffered: each record goes to the file in one write of its own, so
    // that runs appending to one report never interleave within a line.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
#ifdef Q_OS_UNIX
    // The system appends (O_APPEND), not Qt: Qt would seek to the end,
    // which a pipe or a device (--report /dev/stdout, a FIFO) refuses with
    // a warning of its own on standard error.
    const QByteArray name = QFile::encodeName(m_fileName);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Result::failure(QStringLiteral("无法打开报告 %1：%2").arg(m_fileName, qt_error_string(errno)));
    }
    const bool opened = m_file.open(fd, mode, QFileDevice::AutoCloseHandle);
    if (!opened)
        ::close(fd);
#else
    m_file.setFileName(m_fileName);
    const QFileInfo info(m_fileName);
    const bool opened = m_file.open(info.exists() && !info.isFile() ? mode : mode | QIODevice::Append);
#endif
    if (!opened) {
        return Result::failure(QStringLiteral("无法打开报告 %1：%2").arg(m_fileName, m_file.errorString()));
    }
    // Two runs opening one cut report at once may each add a break: an
    // empty line, which the sum passes over.
    if (endsMidLine() && m_file.write("\n", 1) != 1) {
        const Result failure = Result::failure(QStringLiteral("无法打开报告 %1：%2").arg(m_fileName, m_file.errorString()));
        m_file.close();
        return failure;
    }
    return Result::ok();
}

bool ReportWriter::endsMidLine() const
{
    // Only a regular file has a last byte to look at; a pipe would be read
    // from.
    const QFileInfo info(m_fileName);
    if (!info.isFile() || info.size() == 0)
        return false;
    // A report that may be written but not read is left as it is.
    QFile file(m_fileName);
    char last = '\n';
    return file.open(QIODevice::ReadOnly) && file.seek(info.size() - 1) && file.getChar(&last) && last != '\n';
}

Result ReportWriter::write(const Record &record)
{
    const QByteArray bytes = line(record);
    errno = 0;
    if (m_file.write(bytes) != bytes.size()) {
        // A write the full disk cut short is no error to Qt, which then has
        // no reason to give; the system's failed retry has one.
        const int failure = errno;
        return Result::failure(m_file.error() == QFileDevice::NoError && failure != 0 ? qt_error_string(failure)
                                                                                      : m_file.errorString());
    }
#ifdef Q_OS_UNIX
    // On the disk (or the file server) before the next document starts: a
    // host that is lost keeps the record of what it finished. A pipe or a
    // terminal (--report /dev/stdout) has nothing to sync.
    if (::fdatasync(m_file.handle()) == 0 || errno == EINVAL || errno == EROFS)
        return Result::ok();
    return Result::failure(qt_error_string(errno));
#else
    if (m_file.flush())
        return Result::ok();
    return Result::failure(m_file.errorString());
#endif
}
