#include "BatchBoard.h"

#include "fileTpye.h"

#include <QFileInfo>

namespace {

// One key for the many texts of one file: the absolute path, "." and ".."
// resolved.
QString claimKey(const QString &local)
{
    return QFileInfo(local).absoluteFilePath();
}

} // namespace

BatchBoard::BatchBoard(const QString &newType, const OutputFolder &outputFolder)
    : m_newType(newType)
    , m_outputFolder(outputFolder)
{
}

void BatchBoard::setList(const QStringList &filePathList)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_paths = filePathList;
        m_reports.resize(filePathList.size());
        m_hasList = true;
    }
    m_changed.notify_all();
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

bool BatchBoard::take(Task *task)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    m_changed.wait(locker, [this]() { return m_hasList; });
    if (m_next >= m_paths.size())
        return false;
    task->index = m_next++;
    task->source = DocumentPath(m_paths.at(task->index));
    task->exists = QFileInfo::exists(task->source.local());
    task->output = OutputName();
    if (!task->exists)
        return true;
    const OutputName::ComposedFrom from = m_newType == fileTpye::pdf ? OutputName::EngineForm : OutputName::GivenForm;
    task->output = OutputName::choose(m_newType, task->source, from, [this](const QString &local) { return claimed(local); },
                                      m_outputFolder.folderFor(task->source));
    if (!task->output.name.isEmpty())
        m_claimed.insert(claimKey(task->output.local));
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
    m_changed.wait(locker, [&]() { return m_reports.at(index).has_value() || (index >= m_next && m_working == 0); });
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
