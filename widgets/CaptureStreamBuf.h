#pragma once

#include <QTextDecoder>

#include <memory>
#include <mutex>
#include <streambuf>

class Stream;

// An unbuffered std::streambuf that hands every single write to a Stream as
// one text: a std::ostream over it makes one call per inserted value, so
// "std::cout << a << b" gives the texts a and b. Bytes are decoded as UTF-8;
// a character split across two writes comes out whole with the second.
//
// Writes may come from any thread. One made on a thread other than the
// Stream's own is delivered by queued signal; to keep a flood from such a
// thread from piling up unbounded in the receiving event loop, the writer
// waits (briefly, never indefinitely) once a bounded number of its texts are
// still undelivered.
class CaptureStreamBuf : public std::streambuf
{
public:
    explicit CaptureStreamBuf(Stream *stream);
    CaptureStreamBuf(const CaptureStreamBuf &) = delete;
    CaptureStreamBuf &operator=(const CaptureStreamBuf &) = delete;

    Stream *stream() const { return m_stream; }

protected:
    std::streamsize xsputn(const char *data, std::streamsize size) override;
    int_type overflow(int_type ch) override;
    int sync() override { return 0; }

private:
    void deliver(const char *data, std::streamsize size);
    void throttle();

    Stream *const m_stream;

    std::mutex m_decodeMutex;
    QTextDecoder m_decoder;

    // Shared with the markers still on their way, which may outlive us.
    struct Flow;
    std::shared_ptr<Flow> m_flow;
};
