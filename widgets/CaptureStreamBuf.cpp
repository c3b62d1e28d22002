#include "CaptureStreamBuf.h"

#include "Stream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTextCodec>
#include <QThread>

#include <chrono>
#include <condition_variable>

namespace {

// Every this many texts from another thread, a marker follows them through
// the receiving event loop; once this many markers are outstanding the writer
// waits. So at most about 32 texts wait there: a visible log view takes up to
// a few milliseconds per paragraph it appends, and the event loop must get
// back to its timers and painting well within a tenth of a second.
constexpr int TextsPerMarker = 16;
constexpr int MarkersInFlight = 2;

// The writer may hold a lock the event loop's thread is waiting for (the
// shared logger writes under its own lock), so the wait must end on its own.
constexpr std::chrono::milliseconds LongestWait(50);

} // namespace

struct CaptureStreamBuf::Flow
{
    std::mutex mutex;
    std::condition_variable drained;
    int sinceMarker = 0;
    int markersInFlight = 0;
};

CaptureStreamBuf::CaptureStreamBuf(Stream *stream)
    : m_stream(stream)
    , m_decoder(QTextCodec::codecForName("UTF-8"))
    , m_flow(std::make_shared<Flow>())
{
}

std::streamsize CaptureStreamBuf::xsputn(const char *data, std::streamsize size)
{
    deliver(data, size);
    return size;
}

CaptureStreamBuf::int_type CaptureStreamBuf::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    deliver(&c, 1);
    return ch;
}

void CaptureStreamBuf::deliver(const char *data, std::streamsize size)
{
    QString text;
    {
        std::lock_guard<std::mutex> lock(m_decodeMutex);
        text = m_decoder.toUnicode(data, int(size));
    }
    // Only the first bytes of a character: it is handed on with the write
    // that completes it.
    if (text.isEmpty())
        return;
    const bool queued = QThread::currentThread() != m_stream->thread();
    if (queued)
        throttle();
    // Not under any lock of ours: on the Stream's own thread this call runs
    // the receiver right here.
    m_stream->write(text);
}

void CaptureStreamBuf::throttle()
{
    if (!QCoreApplication::instance())
        return;
    std::unique_lock<std::mutex> lock(m_flow->mutex);
    if (++m_flow->sinceMarker < TextsPerMarker)
        return;
    m_flow->sinceMarker = 0;
    m_flow->drained.wait_for(lock, LongestWait, [this] { return m_flow->markersInFlight < MarkersInFlight; });
    ++m_flow->markersInFlight;
    lock.unlock();
    // Posted events of one thread are handled in the order they were posted,
    // so this runs once the texts written before it have been handled.
    QMetaObject::invokeMethod(m_stream, [flow = m_flow] {
        {
            std::lock_guard<std::mutex> guard(flow->mutex);
            --flow->markersInFlight;
        }
        flow->drained.notify_all();
    }, Qt::QueuedConnection);
}
