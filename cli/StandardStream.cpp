#include "StandardStream.h"

#include <QtGlobal>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

StandardStream::StandardStream(std::FILE *stream)
    : m_stream(stream)
{
}

bool StandardStream::isTerminal() const
{
#ifdef Q_OS_UNIX
    return ::isatty(::fileno(m_stream)) == 1;
#else
    return false;
#endif
}

bool StandardStream::write(const QByteArray &bytes)
{
    if (m_readerGone)
        return false;
#ifdef Q_OS_UNIX
    // Straight to the descriptor: after a failure, a buffer holding the text
    // would try again at exit, on a stream that has gone.
    const int fd = ::fileno(m_stream);
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_readerGone = errno == EPIPE;
            return !m_readerGone;
        }
        data += written;
        left -= written;
    }
    return true;
#else
    const size_t size = static_cast<size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, m_stream) == size && std::fflush(m_stream) == 0)
        return true;
    m_readerGone = errno == EPIPE;
    std::clearerr(m_stream);
    return !m_readerGone;
#endif
}
