/*
 * Ties an output to its source document through a small JSON record in an extended attribute,
 * which is written and read on Linux only. document() takes a snapshot of the source, attach()
 * stores it on the finished output together with that file's own size and time, and standing()
 * later checks the record first against the file and then against a given snapshot. On other
 * systems standing() tells only Absent from NotKept.
 */
#include "OutputOrigin.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
#endif

namespace {

// When false, attach() fails and standing() answers NotKept for a regular file.
std::atomic<bool> recordsKept{true};

#ifdef Q_OS_UNIX
qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}
#endif

#ifdef Q_OS_LINUX
const char AttributeName[] = "user.tarvel.origin";
// A record names one file; anything longer is not one of ours.
constexpr int MaxRecordSize = 4096;

QByteArray recordText(const OutputOrigin::Document &source, qint64 size, qint64 modified)
{
    const QJsonObject record{
        {QStringLiteral("v"), 1},
        {QStringLiteral("document"), source.name},
        // Doubles hold integers exactly up to 2^53: times are text.
        {QStringLiteral("documentSize"), QString::number(source.size)},
        {QStringLiteral("documentModified"), QString::number(source.modified)},
        {QStringLiteral("size"), QString::number(size)},
        {QStringLiteral("modified"), QString::number(modified)},
    };
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// A missing key or a value that is not a string reads as empty text, which toLongLong() rejects,
// so a plain JSON number fails too.
bool readNumber(const QJsonObject &record, const char *key, qint64 *value)
{
    bool ok = false;
    *value = record.value(QLatin1String(key)).toString().toLongLong(&ok);
    return ok;
}
#endif

#ifdef Q_OS_LINUX
// The document as an output at `outputPath` names it: its path from the
// output's folder, which beside the output is its file name alone. A pair
// copied together keeps its record; two documents of one name in two
// folders, whose outputs went to a third, are two documents.
OutputOrigin::Document seenFrom(const QString &outputPath, const OutputOrigin::Document &source)
{
    OutputOrigin::Document seen = source;
    // For /a/x.doc and the output /b/x.pdf the name becomes "../a/x.doc". A source without a path
    // keeps the name it has.
    if (!source.path.isEmpty())
        seen.name = QDir(QFileInfo(outputPath).absolutePath()).relativeFilePath(source.path);
    return seen;
}
#endif

} // namespace

OutputOrigin::Document OutputOrigin::document(const QString &path)
{
    Document document;
    const QFileInfo info(path);
    if (!info.isFile())
        return document;
    document.name = info.fileName();
    document.path = QDir::cleanPath(info.absoluteFilePath());
#ifdef Q_OS_UNIX
    struct stat status;
    // Leaves size at -1, so the result is invalid even though its name is already set.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return document;
    document.size = status.st_size;
    document.modified = nanoseconds(status.st_mtim);
#else
    document.size = info.size();
    // Milliseconds are scaled so that the field holds nanoseconds here too.
    document.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return document;
}

OutputOrigin::Standing OutputOrigin::standing(const QString &outputPath, const Document &source)
{
#ifdef Q_OS_LINUX
    const QByteArray local = QFile::encodeName(outputPath);
    struct stat status;
    // lstat() looks at a link itself, so even a dangling one is Foreign, not Absent. Errors other
    // than a missing name or folder also give Foreign, which mayReplace() refuses.
    if (::lstat(local.constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Absent : Foreign;
    if (!S_ISREG(status.st_mode))
        return Foreign;
    if (!recordsKept)
        return NotKept;
    QByteArray text(MaxRecordSize, Qt::Uninitialized);
    const ssize_t size = ::lgetxattr(local.constData(), AttributeName, text.data(), size_t(text.size()));
    // No record, or one larger than the buffer, is Foreign; only ENOTSUP means that the file
    // system keeps none.
    if (size < 0)
        return errno == ENOTSUP ? NotKept : Foreign;
    text.resize(int(size));
    // Malformed JSON gives an empty object, whose "v" reads as 0 and fails the check below.
    const QJsonObject record = QJsonDocument::fromJson(text).object();
    qint64 recordedSize = -1;
    qint64 recordedModified = 0;
    Document made;
    made.name = record.value(QStringLiteral("document")).toString();
    if (record.value(QStringLiteral("v")).toInt() != 1 || made.name.isEmpty()
        || !readNumber(record, "size", &recordedSize) || !readNumber(record, "modified", &recordedModified)
        || !readNumber(record, "documentSize", &made.size) || !readNumber(record, "documentModified", &made.modified))
        return Foreign;
    // Written or touched since: the user's now.
    if (recordedSize != status.st_size || recordedModified != nanoseconds(status.st_mtim))
        return Foreign;
    const Document expected = seenFrom(outputPath, source);
    if (made.name != expected.name)
        return OtherDocument;
    // The names are equal by now, so size and time decide. Any difference counts, so a source put
    // back with an older time also gives EarlierVersion.
    return made.sameVersion(expected) ? ThisVersion : EarlierVersion;
#else
    // exists() follows links and is false for a dangling one, hence the second test.
    if (!QFileInfo::exists(outputPath) && !QFileInfo(outputPath).isSymLink())
        return Absent;
    Q_UNUSED(source);
    return NotKept;
#endif
}

#ifdef Q_OS_UNIX
bool OutputOrigin::attach(int fd, const Document &source, const QString &outputPath)
{
#ifdef Q_OS_LINUX
    struct stat status;
    if (!recordsKept || !source.isValid() || ::fstat(fd, &status) != 0)
        return false;
    const QByteArray text = recordText(seenFrom(outputPath, source), status.st_size, nanoseconds(status.st_mtim));
    // Flags of 0 create the attribute or replace an existing one. Setting it leaves the
    // modification time alone, so the time just recorded still matches.
    return ::fsetxattr(fd, AttributeName, text.constData(), size_t(text.size()), 0) == 0;
#else
    Q_UNUSED(fd);
    Q_UNUSED(source);
    Q_UNUSED(outputPath);
    return false;
#endif
}
#endif

void OutputOrigin::setRecordsKeptForTesting(bool kept)
{
    recordsKept = kept;
}
