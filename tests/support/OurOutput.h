#pragma once

// Outputs as the engine leaves them, for tests whose engine writes none:
// the bytes, and the record of the document they were made from.

#include "TestFiles.h"
#include "engine/OutputOrigin.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace OurOutput {

// Writes `bytes` at `path` as an output made from `document`; where no
// record can be kept (Windows, a file system without extended
// attributes) the file is written without one, and is not ours.
inline bool write(const QString &path, const QByteArray &bytes, const QString &document)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    OutputOrigin::attach(fd, OutputOrigin::document(document), path);
    return ::close(fd) == 0 && written;
#else
    Q_UNUSED(document);
    return TestFiles::writeFile(path, bytes);
#endif
}

// Whether `path` is kept as an output of `document` here.
inline bool isOurs(const QString &path, const QString &document)
{
    return OutputOrigin::standing(path, OutputOrigin::document(document)) == OutputOrigin::ThisVersion;
}

} // namespace OurOutput
