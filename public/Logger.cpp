/*
 * Formats records and writes them to one stream under a single mutex. The level methods feed
 * log(), which picks either the stamped format and the configured stream or bare text on
 * std::cerr. configure() and release() switch between the two under the same lock, so no record
 * sees half a change.
 */
#include "Logger.h"

#include <QDateTime>
#include <QLocale>

#include <iostream>
#include <string>

Logger logger;

void Logger::debug(const QString &message) { log(DEBUG, message); }
void Logger::info(const QString &message) { log(INFO, message); }
void Logger::warning(const QString &message) { log(WARNING, message); }
void Logger::error(const QString &message) { log(ERROR, message); }

QString Logger::levelName(int level)
{
    switch (level) {
    case DEBUG: return QStringLiteral("DEBUG");
    case INFO: return QStringLiteral("INFO");
    case WARNING: return QStringLiteral("WARNING");
    case ERROR: return QStringLiteral("ERROR");
    // A level between the named ones keeps its number: 25 gives "Level 25".
    default: return QStringLiteral("Level %1").arg(level);
    }
}

void Logger::log(int level, const QString &message)
{
    std::string line;
    std::ostream *out = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Relaxed is enough because the mutex orders this read; the release stores below serve
        // isConfigured(), which takes no lock.
        if (m_configured.load(std::memory_order_relaxed)) {
            if (level < m_threshold)
                return;
            // The C locale: the record format is fixed, whatever digits the
            // user's locale writes.
            const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(),
                                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            line = QStringLiteral("[%1][%2] %3").arg(levelName(level), stamp, message).toStdString();
            out = m_destination;
        } else {
            if (level < WARNING)
                return;
            line = message.toStdString();
            out = &std::cerr;
        }
        // Two writes on purpose: capture routes each write as one piece and
        // ignores the bare line end.
        *out << line;
        *out << "\n";
        // Flushed while the lock is held, so once release() gets the lock no earlier record is
        // still being written.
        out->flush();
    }
}

bool Logger::configure(int threshold, std::ostream *destination)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_configured.load(std::memory_order_relaxed))
        return false;
    m_threshold = threshold;
    // Null is stored as &std::cerr, so release() undoes this only when given &std::cerr, not null.
    m_destination = destination ? destination : &std::cerr;
    m_configured.store(true, std::memory_order_release);
    return true;
}

bool Logger::release(std::ostream *destination)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_configured.load(std::memory_order_relaxed) || m_destination != destination)
        return false;
    m_threshold = WARNING;
    m_destination = nullptr;
    m_configured.store(false, std::memory_order_release);
    return true;
}
