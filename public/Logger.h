#pragma once

#include <QString>

#include <atomic>
#include <iosfwd>
#include <mutex>

// The process-wide logger shared by every module (`logger`).
//
// Until it is configured, records of WARNING and above are written as their
// bare text to std::cerr as that stream is at the moment of the record, and
// lower records are dropped. configure() takes effect once; each later call
// changes nothing until release() hands the logger back, when the owner of
// the destination goes. While configured, every record at or above the
// threshold becomes "[LEVEL][YYYY-MM-DD HH:MM:SS] message" in local time,
// always with ASCII digits.
//
// Each record is written under a lock as two writes, the line and then "\n",
// so a capturing stream sees the line and its end as two separate pieces.
// Safe to use from any thread.
class Logger
{
public:
    enum Level { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40 };

    // Constant-initialised where std::mutex allows it (not with MinGW's
    // POSIX threads), so that static initialisers elsewhere may log.
    Logger() = default;
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    void debug(const QString &message);
    void info(const QString &message);
    void warning(const QString &message);
    void error(const QString &message);
    void log(int level, const QString &message);

    // Returns true when this call configured the logger, false when an
    // earlier call already had.
    bool configure(int threshold, std::ostream *destination);
    bool isConfigured() const { return m_configured.load(std::memory_order_acquire); }
    // Undoes the configuration made with `destination`, if it is still the
    // one in effect: records go to std::cerr as before the first
    // configuration, and the next configure() takes effect. Once it returns
    // true, no record is being written to `destination` any more.
    bool release(std::ostream *destination);

    static QString levelName(int level);

private:
    std::mutex m_mutex;
    std::atomic<bool> m_configured{false};
    int m_threshold = WARNING;
    std::ostream *m_destination = nullptr;
};

extern Logger logger;
