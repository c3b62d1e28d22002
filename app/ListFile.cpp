#include "ListFile.h"

#include "public/FsPath.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Reads standard input to its end; false, with the reason, when it cannot.
// Not through QFile: its read of a stream seeks once the end is reached,
// which on Windows fails for a pipe and then reads as an error.
bool readStandardInput(QByteArray *bytes, QString *failure)
{
#ifdef Q_OS_WIN
    // The bytes as they are: text mode would end a list at a Ctrl-Z byte.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    char buffer[64 * 1024];
    std::size_t read = 0;
    errno = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        bytes->append(buffer, int(read));
    if (!std::ferror(stdin))
        return true;
    *failure = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

bool ListFile::read(const QString &fileName, Separator separator, QStringList *entries, QString *errorText)
{
    QByteArray bytes;
    QString failure;
    bool ok = true;
    if (fileName == QStringLiteral("-")) {
        ok = readStandardInput(&bytes, &failure);
    } else {
        QFile file(fsPath(fileName));
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        ok = file.error() == QFileDevice::NoError;
        failure = file.errorString();
    }
    if (!ok) {
        *errorText = QStringLiteral("无法读取列表 %1：%2").arg(fileName, failure);
        return false;
    }
    *entries = split(bytes, separator);
    return true;
}

QStringList ListFile::split(const QByteArray &bytes, Separator separator)
{
    QStringList entries;
    for (QByteArray entry : bytes.split(separator == Nul ? '\0' : '\n')) {
        if (separator == Lines && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            entries << QFile::decodeName(entry);
    }
    return entries;
}
