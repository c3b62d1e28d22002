/*
 * Keeps a bounded list of log messages and a separate excerpt, both filled by putLog() under one
 * mutex and handed out as copies.
 */
#include "myLogQueue.h"

#include <algorithm>

namespace {

template <typename Container>
QStringList toStringList(const Container &messages)
{
    QStringList result;
    result.reserve(int(messages.size()));
    for (const QString &message : messages)
        result.append(message);
    return result;
}

} // namespace

myLogQueue::myLogQueue(int maxLogsize)
    : maxLogsize(std::max(1, maxLogsize))
{
}

QString myLogQueue::getLatestLog() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log.empty() ? QString() : log.back();
}

bool myLogQueue::full() const
{
    // Relaxed order is enough, because no other data is read on the strength of this count.
    return logCount.load(std::memory_order_relaxed) >= maxLogsize;
}

void myLogQueue::putLog(const QString &msg)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Dropping before pushing keeps the list within maxLogsize, and since the bound is at least 1,
    // pop_front() has an element to remove.
    if (full())
        log.pop_front();
    log.push_back(msg);
    logCount.store(int(log.size()), std::memory_order_relaxed);
    if (tempLogFlag)
        tempLog.push_back(msg);
}

void myLogQueue::initTempLog()
{
    std::lock_guard<std::mutex> lock(mutex);
    tempLog.clear();
    tempLogFlag = true;
}

QStringList myLogQueue::getTempLog() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return toStringList(tempLog);
}

QStringList myLogQueue::getLog() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return toStringList(log);
}
