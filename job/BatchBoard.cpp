#include "BatchBoard.h"

#include "fileTpye.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace {

// One key for the many texts of one file: the absolute path, "." and ".."
// resolved.
QString claimKey(const QString &local)
{
    return QFileInfo(local).absoluteFilePath();
}

// The order several engines are handed the documents in, from their sizes
// (-1: nothing there). Handed out last, a document that takes more than a
// sixteenth of an engine's share of the batch would keep its engine busy
// that much longer than the others; such documents go first, the largest
// first, which leaves the small ones for the end. Size stands in for the
// time a document takes.
QVector<int> handOutOrder(const QVector<qint64> &sizes, int engines)
{
    qint64 total = 0;
    for (const qint64 size : sizes)
        total += qMax<qint64>(0, size);
    const qint64 standsOut = total / engines / 16;
    QVector<int> order;
    QVector<int> rest;
    for (int index = 0; index < sizes.size(); ++index)
        (sizes.at(index) > standsOut ? order : rest) << index;
    std::stable_sort(order.begin(), order.end(), [&sizes](int a, int b) { return sizes.at(a) > sizes.at(b); });
    return order + rest;
}

} // namespace

BatchBoard::BatchBoard(const QString &newType, const OutputFolder &outputFolder)
    : m_newType(newType)
    , m_outputFolder(outputFolder)
{
}

int BatchBoard::setList(const QStringList &filePathList, int engines)
{
    QVector<qint64> sizes(filePathList.size(), -1);
    int there = 0;
    for (int index = 0; index < filePathList.size(); ++index) {
        const QFileInfo info(DocumentPath(filePathList.at(index)).local());
        if (info.exists()) {
            sizes[index] = info.size();
            ++there;
        }
    }
    const int count = qBound(1, engines, qMax(1, there));
    QVector<int> order;
    if (count > 1) {
        order = handOutOrder(sizes, count);
    } else {
        order.resize(filePathList.size());
        std::iota(order.begin(), order.end(), 0);
    }
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_paths = filePathList;
        m_order = order;
        m_handedOut.fill(false, filePathList.size());
        m_reports.resize(filePathList.size());
        m_hasList = true;
    }
    m_changed.notify_all();
    return count;
}

void BatchBoard::addEngine()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    ++m_working;
}

bool BatchBoard::claimed(const QString &local) const
{
    return m_claimed.contains(claimKey(local));
}

BatchBoard::Task BatchBoard::prepare(int index)
{
    Task task;
    task.index = index;
    task.source = DocumentPath(m_paths.at(index));
    task.exists = QFileInfo::exists(task.source.local());
    if (!task.exists)
        return task;
    const OutputName::ComposedFrom from = m_newType == fileTpye::pdf ? OutputName::EngineForm : OutputName::GivenForm;
    task.output = OutputName::choose(m_newType, task.source, from, [this](const QString &local) { return claimed(local); },
                                     m_outputFolder.folderFor(task.source));
    if (!task.output.name.isEmpty())
        m_claimed.insert(claimKey(task.output.local));
    return task;
}

bool BatchBoard::take(Task *task)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    m_changed.wait(locker, [this]() { return m_hasList; });
    if (m_nextInOrder >= m_order.size())
        return false;
    const int index = m_order.at(m_nextInOrder++);
    // A document handed out ahead of its place has the earlier ones named
    // first: the name one engine would have given it is the one it gets.
    for (; m_preparedUpTo < index; ++m_preparedUpTo)
        m_prepared.insert(m_preparedUpTo, prepare(m_preparedUpTo));
    if (index == m_preparedUpTo) {
        *task = prepare(index);
        ++m_preparedUpTo;
    } else {
        *task = m_prepared.take(index);
    }
    m_handedOut[index] = true;
    return true;
}

void BatchBoard::finish(int index, const Report &report)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_reports[index] = report;
    }
    m_changed.notify_all();
}

void BatchBoard::retire(bool started, const QString &startFailure)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        --m_working;
        m_anyStarted = m_anyStarted || started;
        if (!startFailure.isEmpty())
            m_lastStartFailure = startFailure;
    }
    m_changed.notify_all();
}

void BatchBoard::addClosingMessage(const Message &message)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_closing << message;
}

bool BatchBoard::waitFor(int index, Report *report)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    // A document handed out is always finished by its engine; one that was
    // not is waited for only while an engine may still take it.
    m_changed.wait(locker,
                   [&]() { return m_reports.at(index).has_value() || (!m_handedOut.at(index) && m_working == 0); });
    if (!m_reports.at(index))
        return false;
    *report = *m_reports.at(index);
    m_reports[index].reset();
    return true;
}

bool BatchBoard::anyStarted() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_anyStarted;
}

QString BatchBoard::lastStartFailure() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_lastStartFailure;
}

QList<BatchBoard::Message> BatchBoard::closingMessages() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_closing;
}
