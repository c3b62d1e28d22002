#include "myLogQueue.h"

#include <algorithm>

myLogQueue::myLogQueue(int maxLogsize)
    : maxLogsize(std::max(1, maxLogsize))
{
}

QString myLogQueue::getLatestLog() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log.isEmpty() ? QString() : log.last();
}

bool myLogQueue::full() const
{
    return logCount.load(std::memory_order_relaxed) >= maxLogsize;
}

void myLogQueue::putLog(const QString &msg)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (full())
        log.removeFirst();
    log.append(msg);
    logCount.store(log.size(), std::memory_order_relaxed);
    if (tempLogFlag)
        tempLog.append(msg);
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
    return tempLog;
}

QStringList myLogQueue::getLog() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}
