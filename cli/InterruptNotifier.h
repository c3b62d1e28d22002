#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP (the terminal closed) into the Qt signal `interrupted`, delivered by the
// event loop of the thread that created the notifier. The signal handler
// only writes one byte into a pipe (the one thing it may safely do); a
// socket notifier on the pipe's other end does the rest outside the
// handler. On Windows, the console's Ctrl-C and Ctrl-Break come as SIGINT.
//
// A signal that is ignored when the notifier is made stays ignored. One
// notifier at a time per process; the previous handlers are put back when
// it goes, or at once by restoreDefault(), after which a further signal
// ends the process the usual way.
class InterruptNotifier : public QObject
{
    Q_OBJECT

public:
    explicit InterruptNotifier(QObject *parent = nullptr);
    ~InterruptNotifier() override;

    void restoreDefault();

signals:
    void interrupted(int signalNumber);

#ifdef Q_OS_WIN
protected:
    // Takes the console's Ctrl-C over from the thread that caught it.
    bool event(QEvent *event) override;
#endif

private:
    void Slot_readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
