#include "StandardStream.h"

#include <QTextCodec>
#include <QTextDecoder>
#include <QtGlobal>

#include <cerrno>
#include <iostream>
#include <memory>
#include <streambuf>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>

#include <io.h>
#endif

namespace {

#ifdef Q_OS_WIN
HANDLE handleOf(std::FILE *stream)
{
    const int fd = _fileno(stream);
    // A window program started without a console has no descriptor here.
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}
#endif

// std::cerr's buffer while routed: what the logger writes is UTF-8
// (QString::toStdString), taken back to text at each flush and written as
// one piece. A character split between two writes waits in the decoder.
class RoutedBuffer : public std::streambuf
{
public:
    explicit RoutedBuffer(StandardStream *stream)
        : m_stream(stream)
        , m_decoder(QTextCodec::codecForName("UTF-8")->makeDecoder())
    {
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_pending.append(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char *s, std::streamsize count) override
    {
        m_pending.append(s, int(count));
        return count;
    }

    int sync() override
    {
        // Qt's decoder gives up a character it holds the start of when it
        // is handed nothing, and a flush may come without a write.
        if (m_pending.isEmpty())
            return 0;
        const QString text = m_decoder->toUnicode(m_pending);
        m_pending.clear();
        if (!text.isEmpty())
            m_stream->write(text);
        return 0;
    }

private:
    StandardStream *m_stream;
    std::unique_ptr<QTextDecoder> m_decoder;
    QByteArray m_pending;
};

std::unique_ptr<RoutedBuffer> routedBuffer;
std::streambuf *ownBuffer = nullptr;

} // namespace

StandardStream::StandardStream(std::FILE *stream)
    : m_stream(stream)
    , m_kind(kindOf(stream))
{
}

StandardStream::Kind StandardStream::kindOf(std::FILE *stream)
{
#ifdef Q_OS_WIN
    DWORD mode = 0;
    const HANDLE handle = handleOf(stream);
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? Console : Bytes;
#else
    Q_UNUSED(stream)
    return Bytes;
#endif
}

QByteArray StandardStream::encoded(Kind kind, const QString &text)
{
    if (kind == Console)
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * int(sizeof(char16_t)));
    return text.toUtf8();
}

void StandardStream::routeStdCerr(StandardStream *stream)
{
    std::cerr.flush();
    if (!ownBuffer)
        ownBuffer = std::cerr.rdbuf();
    std::unique_ptr<RoutedBuffer> next = stream ? std::make_unique<RoutedBuffer>(stream) : nullptr;
    std::cerr.rdbuf(next ? next.get() : ownBuffer);
    routedBuffer = std::move(next);
}

bool StandardStream::isTerminal() const
{
#ifdef Q_OS_UNIX
    return ::isatty(::fileno(m_stream)) == 1;
#else
    return false;
#endif
}

bool StandardStream::write(const QString &text)
{
    if (m_readerGone)
        return false;
    if (m_kind == Console) {
        writeConsole(encoded(Console, text));
        return true;
    }
    return writeBytes(encoded(Bytes, text));
}

bool StandardStream::writeBytes(const QByteArray &bytes)
{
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

void StandardStream::writeConsole(const QByteArray &units)
{
#ifdef Q_OS_WIN
    // Whatever went through the C stream first comes first on the screen.
    std::fflush(m_stream);
    const HANDLE handle = handleOf(m_stream);
    const auto *data = reinterpret_cast<const wchar_t *>(units.constData());
    DWORD left = DWORD(units.size() / int(sizeof(wchar_t)));
    // Older consoles refuse a single write much larger than this.
    const DWORD most = 8192;
    while (left > 0) {
        DWORD count = qMin(left, most);
        // A surrogate pair stays in one write.
        if (count < left && QChar::isHighSurrogate(char16_t(data[count - 1])))
            --count;
        DWORD written = 0;
        // A console that refuses the text (its window closed) loses it, as
        // a full disk does.
        if (!WriteConsoleW(handle, data, count, &written, nullptr) || written == 0)
            return;
        data += written;
        left -= written;
    }
#else
    Q_UNUSED(units)
#endif
}
