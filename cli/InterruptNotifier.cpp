#include "InterruptNotifier.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Shared with the signal handler, which may touch nothing else.
int pipeFds[2] = {-1, -1};

struct Caught
{
    int signalNumber;
    struct sigaction previous;
    bool ifInstalled;
};
Caught caught[] = {{SIGINT, {}, false}, {SIGTERM, {}, false}, {SIGHUP, {}, false}};

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

InterruptNotifier::InterruptNotifier(QObject *parent)
    : QObject(parent)
{
    if (pipeFds[0] >= 0 || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptNotifier::Slot_readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a signal must not make a write to the terminal or a
    // wait for the job fail half-way.
    action.sa_flags = SA_RESTART;
    for (Caught &one : caught) {
        // A signal ignored from the start stays ignored: a shell starts a
        // background job of a script with SIGINT ignored, so that a Ctrl-C
        // meant for the foreground does not reach it, and nohup starts its
        // command with SIGHUP ignored.
        if (::sigaction(one.signalNumber, nullptr, &one.previous) != 0 || one.previous.sa_handler == SIG_IGN)
            continue;
        one.ifInstalled = ::sigaction(one.signalNumber, &action, nullptr) == 0;
    }
}

InterruptNotifier::~InterruptNotifier()
{
    restoreDefault();
    delete m_notifier;
    m_notifier = nullptr;
    if (pipeFds[0] >= 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        pipeFds[0] = pipeFds[1] = -1;
    }
}

void InterruptNotifier::restoreDefault()
{
    for (Caught &one : caught) {
        if (one.ifInstalled)
            ::sigaction(one.signalNumber, &one.previous, nullptr);
        one.ifInstalled = false;
    }
}

void InterruptNotifier::Slot_readPipe()
{
    unsigned char bytes[16];
    ssize_t count;
    while ((count = ::read(pipeFds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit interrupted(bytes[i]);
    }
}

#elif defined(Q_OS_WIN)

#include <QCoreApplication>
#include <QEvent>

#include <csignal>
#include <mutex>

#include <windows.h>

namespace {

// The console's control handler runs on a thread of its own, which the
// system starts for each Ctrl-C: it may only hand the event over.
std::mutex currentMutex;
InterruptNotifier *current = nullptr;

class InterruptEvent : public QEvent
{
public:
    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    InterruptEvent()
        : QEvent(eventType())
    {
    }
};

BOOL WINAPI onConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    std::lock_guard<std::mutex> locker(currentMutex);
    if (!current)
        return FALSE;
    // Posted events of an object are dropped when it goes, so the event
    // cannot outlive the notifier it is for.
    QCoreApplication::postEvent(current, new InterruptEvent);
    return TRUE;
}

} // namespace

InterruptNotifier::InterruptNotifier(QObject *parent)
    : QObject(parent)
{
    std::lock_guard<std::mutex> locker(currentMutex);
    if (current)
        return;
    if (::SetConsoleCtrlHandler(onConsoleControl, TRUE))
        current = this;
}

InterruptNotifier::~InterruptNotifier()
{
    restoreDefault();
}

void InterruptNotifier::restoreDefault()
{
    std::lock_guard<std::mutex> locker(currentMutex);
    if (current != this)
        return;
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    current = nullptr;
}

bool InterruptNotifier::event(QEvent *event)
{
    if (event->type() != InterruptEvent::eventType())
        return QObject::event(event);
    // Ctrl-C and Ctrl-Break are both the user's interrupt.
    emit interrupted(SIGINT);
    return true;
}

void InterruptNotifier::Slot_readPipe()
{
}

#else

// Elsewhere the process ends as usual.
InterruptNotifier::InterruptNotifier(QObject *parent)
    : QObject(parent)
{
}

InterruptNotifier::~InterruptNotifier() = default;

void InterruptNotifier::restoreDefault()
{
}

void InterruptNotifier::Slot_readPipe()
{
}

#endif
