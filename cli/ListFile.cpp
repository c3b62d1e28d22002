#include "ListFile.h"

#include "StandardDescriptors.h"
#include "public/FsPath.h"
#include "public/PathUtil.h"

#include <QFile>
#include <QTextCodec>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

QString closedText()
{
    return QStringLiteral("标准输入已关闭");
}

// Reads standard input to its end; a failure says why it cannot.
// Not through QFile: its read of a stream seeks once the end is reached,
// which on Windows fails for a pipe and then reads as an error.
Result readStandardInput(QByteArray *bytes)
{
    // Closed when the program started, it reads now as the empty null
    // device: an empty list would convert nothing and call that success.
    if (StandardDescriptors::wasClosed(0))
        return Result::failure(closedText());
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
        return Result::ok();
    return Result::failure(errno == EBADF ? closedText() : QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

Result ListFile::read(const QString &fileName, Separator separator, QStringList *entries, QStringList *undecodable)
{
    QByteArray bytes;
    Result readAll = Result::ok();
    if (fileName == QStringLiteral("-")) {
        readAll = readStandardInput(&bytes);
    } else {
        QFile file(fsPath(fileName));
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            readAll = Result::failure(file.errorString());
    }
    if (!readAll)
        return Result::failure(QStringLiteral("无法读取列表 %1：%2").arg(fileName, readAll.reason()));
    *entries = split(bytes, separator, undecodable);
    return Result::ok();
}

QStringList ListFile::split(const QByteArray &bytes, Separator separator, QStringList *undecodable)
{
    // The whole list decides: a short name in the ANSI code page may pass
    // for UTF-8 on its own, a whole list of them hardly ever does.
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    const bool ifUtf8 = state.invalidChars == 0 && state.remainingChars == 0;
    QStringList entries;
    for (QByteArray entry : bytes.split(separator == Nul ? '\0' : '\n')) {
        if (separator == Lines && entry.endsWith('\r'))
            entry.chop(1);
        if (entry.isEmpty())
            continue;
        if (ifUtf8) {
            entries << QString::fromUtf8(entry);
            continue;
        }
        const QString name = QFile::decodeName(entry);
        // Decoding replaced what it could not read: the name now stands for
        // another file, or none.
        if (undecodable && QFile::encodeName(name) != entry)
            *undecodable << escapedFileName(entry);
        else
            entries << name;
    }
    return entries;
}
