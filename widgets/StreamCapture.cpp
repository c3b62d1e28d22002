#include "StreamCapture.h"

#include "CaptureStreamBuf.h"
#include "Stream.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

namespace {

// The buffers std::cout and std::cerr had before the first capture, and
// every capture buffer installed since. Never destroyed, nor are the buffers
// (see StreamCapture.h).
struct ProcessStreams
{
    bool recorded = false;
    std::streambuf *out = nullptr;
    std::streambuf *err = nullptr;
    std::vector<CaptureStreamBuf *> buffers;
};

ProcessStreams &processStreams()
{
    static ProcessStreams *streams = new ProcessStreams;
    return *streams;
}

bool isCaptureBuffer(const std::streambuf *buffer)
{
    const std::vector<CaptureStreamBuf *> &buffers = processStreams().buffers;
    return std::find(buffers.begin(), buffers.end(), buffer) != buffers.end();
}

} // namespace

StreamCapture::StreamCapture(QObject *context, TextHandler handler)
    : m_context(context)
    , m_handler(std::move(handler))
{
}

StreamCapture::~StreamCapture()
{
    release();
}

void StreamCapture::install()
{
    ProcessStreams &streams = processStreams();
    if (!streams.recorded) {
        streams.out = std::cout.rdbuf();
        streams.err = std::cerr.rdbuf();
        streams.recorded = true;
    }
    m_outBuffer = newBuffer();
    std::cout.rdbuf(m_outBuffer);
    m_errBuffer = newBuffer();
    std::cerr.rdbuf(m_errBuffer);
}

void StreamCapture::release()
{
    // Text printed after the receiver is gone would otherwise vanish into a
    // capture nobody listens to.
    const ProcessStreams &streams = processStreams();
    if (m_outBuffer && std::cout.rdbuf() == m_outBuffer)
        std::cout.rdbuf(streams.out);
    if (m_errBuffer && std::cerr.rdbuf() == m_errBuffer)
        std::cerr.rdbuf(streams.err);
}

bool StreamCapture::holdsStandardError() const
{
    return m_errBuffer && m_errBuffer == std::cerr.rdbuf();
}

void StreamCapture::restoreOriginals()
{
    const ProcessStreams &streams = processStreams();
    if (!streams.recorded)
        return;
    std::cout.rdbuf(streams.out);
    std::cerr.rdbuf(streams.err);
}

std::streambuf *StreamCapture::uncapturedError()
{
    std::streambuf *buffer = std::cerr.rdbuf();
    return isCaptureBuffer(buffer) ? processStreams().err : buffer;
}

CaptureStreamBuf *StreamCapture::newBuffer() const
{
    auto *stream = new Stream;
    QObject::connect(stream, &Stream::newText, m_context, m_handler);
    auto *buffer = new CaptureStreamBuf(stream);
    processStreams().buffers.push_back(buffer);
    return buffer;
}
