#pragma once

#include <streambuf>

class Stream;

// An unbuffered std::streambuf that hands every single write to a Stream as
// one text: a std::ostream over it makes one call per inserted value, so
// "std::cout << a << b" gives the texts a and b. Each write is decoded as
// UTF-8 on its own, so no write can spoil another (whose record it may be,
// from any thread): a byte sequence that is not UTF-8, a character cut off
// at the end included, becomes the replacement character in that write's
// text.
//
// Writes may come from any thread. One made on the Stream's own thread
// reaches it at once; one made on another thread is posted to it. To keep a
// flood of such texts from piling up unbounded in the receiving event loop,
// writers wait once a bounded number of texts from all of them together,
// through every capture, is still unhandled. The wait lasts while the
// receiver makes progress; when it makes none for a short while (it may be
// blocked on a lock the writer holds) the writers go on a few texts at a
// time, so the wait never becomes a deadlock.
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

    Stream *const m_stream;
};
