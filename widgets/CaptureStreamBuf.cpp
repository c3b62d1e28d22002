#include "CaptureStreamBuf.h"

#include "Stream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// At most this many texts from other threads wait in the receiving event
// loop, all writers together: a visible log view takes up to a few
// milliseconds per paragraph it appends, and the event loop must get back to
// its timers and painting well within a tenth of a second.
constexpr int MostWaiting = 32;
// The writer may hold a lock the receiving thread is waiting for (the shared
// logger writes under its own lock), so a receiver that makes no progress
// for this long lets the writers go on, this many texts further each time.
constexpr std::chrono::milliseconds LongestStall(50);
constexpr int TextsPerStall = 16;

// Shared by every capture and every writer; never destroyed, since a posted
// text may be handled or dropped during static destruction.
struct Backlog
{
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    int limit = MostWaiting;
    quint64 handled = 0;
};

Backlog &backlog()
{
    static Backlog *shared = new Backlog;
    return *shared;
}

void waitForRoom()
{
    Backlog &b = backlog();
    std::unique_lock<std::mutex> lock(b.mutex);
    while (b.waiting >= b.limit) {
        const quint64 seen = b.handled;
        const bool moved = b.changed.wait_for(lock, LongestStall, [&] {
            return b.waiting < b.limit || b.handled != seen;
        });
        if (!moved)
            b.limit = std::max(b.limit, b.waiting + TextsPerStall);
    }
    ++b.waiting;
}

// Leaves the backlog when the posted text is done with: handled, or dropped
// unhandled because its Stream went first.
struct Ticket
{
    Ticket() = default;
    Ticket(const Ticket &) = delete;
    Ticket &operator=(const Ticket &) = delete;
    ~Ticket()
    {
        Backlog &b = backlog();
        {
            std::lock_guard<std::mutex> lock(b.mutex);
            --b.waiting;
            ++b.handled;
            if (b.waiting < MostWaiting)
                b.limit = MostWaiting;
        }
        b.changed.notify_all();
    }
};

} // namespace

CaptureStreamBuf::CaptureStreamBuf(Stream *stream)
    : m_stream(stream)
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
    if (size <= 0)
        return;
    const QString text = QString::fromUtf8(data, int(size));
    if (QThread::currentThread() == m_stream->thread()) {
        // Runs the receiver right here, so under no lock of ours.
        m_stream->write(text);
        return;
    }
    // Without an application nothing handles posted texts; they are not
    // counted, or they would hold every writer back for good.
    std::shared_ptr<Ticket> ticket;
    if (QCoreApplication::instance()) {
        waitForRoom();
        ticket = std::make_shared<Ticket>();
    }
    // Posted events of one thread are handled in the order they were
    // posted, so one writer's texts keep their order.
    QMetaObject::invokeMethod(m_stream, [stream = m_stream, text, ticket] { stream->write(text); },
                              Qt::QueuedConnection);
}
