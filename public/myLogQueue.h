#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

// The most recent log messages, up to a fixed count, dropping the oldest
// when full, plus an unbounded excerpt of every message put since the last
// initTempLog(). Safe to use from any number of threads: one non-re-entrant
// mutex guards the lists, and each operation that takes it holds it for its
// whole work, so a put enters the kept messages and the excerpt as one step.
class myLogQueue
{
public:
    // A bound below 1 is taken as 1.
    explicit myLogQueue(int maxLogsize = 5000);
    myLogQueue(const myLogQueue &) = delete;
    myLogQueue &operator=(const myLogQueue &) = delete;

    // The newest kept message, or the empty text.
    QString getLatestLog() const;

    // Whether the bound is reached. Takes no lock (putLog calls it while
    // holding the mutex), so from another thread the answer may be out of
    // date at once.
    bool full() const;

    void putLog(const QString &msg);

    // Empties the excerpt and starts collecting into it; collecting never
    // stops afterwards.
    void initTempLog();

    // A copy of the excerpt, oldest first, taken under the mutex.
    QStringList getTempLog() const;

    // A copy of the kept messages, oldest first, taken under the mutex.
    QStringList getLog() const;

private:
    // Standard containers rather than Qt's: their code is compiled here, so
    // ThreadSanitizer sees every access to them, which it cannot inside
    // Debian's uninstrumented Qt.
    mutable std::mutex mutex;
    const int maxLogsize;
    std::deque<QString> log;
    // The size of `log`, readable without the mutex; written only under it.
    std::atomic<int> logCount{0};
    bool tempLogFlag = false;
    std::vector<QString> tempLog;
};
