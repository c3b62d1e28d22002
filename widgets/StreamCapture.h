#pragma once

#include <functional>
#include <streambuf>

class CaptureStreamBuf;
class QObject;
class QString;

// One receiver's capture of std::cout and std::cerr. install() puts a
// CaptureStreamBuf of this capture's own in the place of each stream's
// buffer; every text written to them, from any thread, then reaches the
// handler on the context's thread while the context lives. The buffers the
// streams had before the first capture of the process are kept, so that a
// capture always gives those back, never another capture's.
//
// Capture buffers are never destroyed: a buffer may be in use by a stream,
// by the shared logger (which writes to its capture until the panel goes),
// by another thread still inside a write when a capture is undone, and by
// the final flush of the standard streams, which comes after static
// destruction. GUI thread only.
class StreamCapture
{
public:
    using TextHandler = std::function<void(const QString &text)>;

    StreamCapture(QObject *context, TextHandler handler);
    ~StreamCapture();
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    // New capture buffers for both streams, whoever holds them now.
    void install();
    // Gives the streams this capture still holds their original buffers
    // back; a later capture stays in place.
    void release();
    bool holdsStandardError() const;

    // Both streams back to the buffers they had before the first capture,
    // whichever capture holds them.
    static void restoreOriginals();
    // std::cerr's buffer, or the original one while a capture holds it: for
    // text that must not come back through a capture.
    static std::streambuf *uncapturedError();

private:
    CaptureStreamBuf *newBuffer() const;

    QObject *const m_context;
    const TextHandler m_handler;
    CaptureStreamBuf *m_outBuffer = nullptr;
    CaptureStreamBuf *m_errBuffer = nullptr;
};
