#include "ConversionQueue.h"

#include "job/ResumeCheck.h"
#include "job/TransThread.h"

#include <utility>

namespace {

const QString stoppedText = QStringLiteral("已停止");

// Worth converting again: the document was tried and not converted, or no
// engine came to it. A skipped or stopped one is not.
bool mayRetry(const DocumentOutcome &outcome)
{
    switch (outcome.kind) {
    case DocumentOutcome::Failed:
    case DocumentOutcome::TimedOut:
    case DocumentOutcome::OverBudget:
    case DocumentOutcome::EngineDied:
    case DocumentOutcome::NotReached:
        return true;
    default:
        return false;
    }
}

} // namespace

ConversionQueue::ConversionQueue(OfficeEngineFactory engineFactory, QObject *parent)
    : QObject(parent)
    , m_engineFactory(std::move(engineFactory))
{
}

ConversionQueue::~ConversionQueue()
{
    // The queue can go without endWhenIdle (the event loop ended some other
    // way); the job's thread must still never outlive its object, and the
    // job must still quit its engine.
    m_pendingJobs.clear();
    if (m_job) {
        disconnect(m_job, nullptr, this, nullptr);
        m_job->requestInterruption();
        m_job->wait();
        delete m_job;
    }
}

void ConversionQueue::add(const QStringList &filePathList, const QString &newType, int txtEncoding)
{
    Request request;
    request.filePathList = filePathList;
    request.newType = newType;
    request.txtEncoding = txtEncoding;
    add(request);
}

void ConversionQueue::add(const TransThread::ListMaker &makeList, const QString &newType, int txtEncoding)
{
    Request request;
    request.makeList = makeList;
    request.newType = newType;
    request.txtEncoding = txtEncoding;
    add(request);
}

void ConversionQueue::add(const Request &request)
{
    if (m_ending)
        return;
    Request job = request;
    // A job that waits makes its list now, as the list it waits with.
    if (m_job && job.makeList) {
        job.filePathList = job.makeList();
        job.makeList = TransThread::ListMaker();
    }
    enqueueOrStart(job);
}

int ConversionQueue::retryable() const
{
    int count = 0;
    for (const Request &request : m_lastFailures)
        count += request.filePathList.size();
    return count;
}

void ConversionQueue::retryFailed()
{
    const QList<Request> failures = m_lastFailures;
    for (const Request &request : failures)
        add(request);
}

void ConversionQueue::enqueueOrStart(const Request &job)
{
    if (m_ending)
        return;
    // One job at a time: two engines side by side would only compete for the
    // same two cores and interleave their messages in the one log.
    if (m_job) {
        m_pendingJobs.enqueue(job);
        emit progressSignal(m_done, m_total, waiting());
        return;
    }
    // The first job since the queue was idle starts a new batch.
    m_ok = 0;
    m_failed = 0;
    m_batchStopped = false;
    m_summary = BatchSummary();
    m_failures.clear();
    startJob(job);
}

void ConversionQueue::endBatch()
{
    m_lastFailures = m_failures;
    emit summaryLine(m_summary.line());
    emit batchEnded(m_ok, m_failed, m_batchStopped);
}

void ConversionQueue::stop()
{
    if (!m_pendingJobs.isEmpty()) {
        m_batchStopped = true;
        m_summary.markStopped();
    }
    m_pendingJobs.clear();
    if (!m_job)
        return;
    // The job checks for this before each document: the current one is
    // finished and the engine quits as at a normal end.
    m_job->requestInterruption();
    emit progressSignal(m_done, m_total, 0);
}

bool ConversionQueue::endWhenIdle()
{
    if (!m_job)
        return true;
    m_ending = true;
    stop();
    return false;
}

void ConversionQueue::startJob(const Request &job)
{
    m_job = new TransThread(job.filePathList, job.newType, job.txtEncoding, m_engineFactory);
    m_job->setDocTimeout(m_docTimeout);
    m_job->setEngines(m_engines);
    m_job->setOffice(m_office);
    m_job->setPdfOptions(m_pdfOptions);
    m_job->setOutputFolder(job.outputFolder);
    TransThread::ListMaker makeList = job.makeList;
    if (job.skipDone) {
        // Checked on the job's thread as it starts: an earlier job of the
        // batch may have converted some of them meanwhile.
        const QStringList given = job.filePathList;
        makeList = [this, makeList, given, job]() {
            QStringList left;
            int done = 0;
            for (const QString &path : makeList ? makeList() : given) {
                if (ResumeCheck::check(path, job.newType, job.outputFolder).verdict == ResumeCheck::Done)
                    ++done;
                else
                    left << path;
            }
            if (done > 0)
                QMetaObject::invokeMethod(this, [this, done]() { Slot_alreadyDone(done); }, Qt::QueuedConnection);
            return left;
        };
    }
    if (makeList)
        m_job->setListMaker(makeList);
    m_running = job;
    m_running.filePathList.clear();
    m_running.makeList = TransThread::ListMaker();
    m_running.skipDone = false;
    m_runningFailed = false;
    m_done = 0;
    m_total = job.filePathList.size();
    m_jobStopped = false;
    m_closingNext = false;
    connect(m_job, &TransThread::errorSignal, this, &ConversionQueue::Slot_jobError);
    connect(m_job, &TransThread::infoSignal, this, &ConversionQueue::Slot_jobInfo);
    connect(m_job, &TransThread::warningSignal, this, &ConversionQueue::warningSignal);
    connect(m_job, &TransThread::listReady, this, &ConversionQueue::Slot_jobListReady);
    connect(m_job, &TransThread::progressSignal, this, &ConversionQueue::Slot_jobProgress);
    connect(m_job, &TransThread::documentFinished, this, &ConversionQueue::Slot_jobDocumentFinished);
    connect(m_job, &TransThread::closingSignal, this, [this]() { m_closingNext = true; });
    // Queued like the job's messages: they are all handled before the job
    // counts as ended, and the thread has returned before its object goes.
    connect(m_job, &QThread::finished, this, &ConversionQueue::Slot_jobFinished, Qt::QueuedConnection);
    m_job->start();
    emit jobStarted();
}

void ConversionQueue::Slot_jobInfo(const QString &text)
{
    // The job's outcomes come before its closing line; a stop that came too
    // late to leave anything unconverted changes nothing.
    const bool closing = m_closingNext;
    m_closingNext = false;
    emit infoSignal(closing && m_jobStopped ? stoppedText : text);
}

void ConversionQueue::Slot_jobError(const QString &text)
{
    emit errorSignal(text);
}

void ConversionQueue::Slot_jobProgress(int jobDone, int jobTotal)
{
    m_done = jobDone;
    m_total = jobTotal;
    emit currentDocument(m_running.filePathList.value(m_done));
    emit progressSignal(m_done, m_total, waiting());
}

void ConversionQueue::Slot_jobListReady(const QStringList &filePathList)
{
    m_running.filePathList = filePathList;
}

void ConversionQueue::Slot_jobDocumentFinished(int index, const DocumentOutcome &outcome)
{
    m_summary.add(outcome);
    if (mayRetry(outcome) && index < m_running.filePathList.size()) {
        if (!m_runningFailed) {
            Request again = m_running;
            again.filePathList.clear();
            m_failures << again;
            m_runningFailed = true;
        }
        m_failures.last().filePathList << m_running.filePathList.at(index);
    }
    if (outcome.converted() && !outcome.output.isEmpty())
        emit outputMade(outcome.output);
    if (outcome.converted()) {
        ++m_ok;
    } else if (outcome.kind == DocumentOutcome::Stopped) {
        m_jobStopped = true;
        m_batchStopped = true;
    } else if (!outcome.countsAsDone()) {
        // Wanted and not converted: a failed, timed out or refused
        // document, or one that no engine could be started for.
        ++m_failed;
    }
}

void ConversionQueue::Slot_alreadyDone(int count)
{
    for (int i = 0; i < count; ++i)
        m_summary.add(DocumentOutcome::alreadyDone(QString()));
    emit infoSignal(QStringLiteral("已转换过，跳过 %1 个文档").arg(count));
}

void ConversionQueue::Slot_jobFinished()
{
    auto *job = qobject_cast<TransThread *>(sender());
    if (!job || job != m_job)
        return;
    job->wait();
    // Deleted here rather than later: the event loop may end right after
    // this, and a job object must not outlive it unfreed.
    delete job;
    m_job = nullptr;

    if (m_ending) {
        emit readyToEnd();
        return;
    }
    if (!m_pendingJobs.isEmpty())
        startJob(m_pendingJobs.dequeue());
    else
        endBatch();
}
