#include "ConversionQueue.h"

#include "job/TransThread.h"

#include <utility>

namespace {

const QString stoppedText = QStringLiteral("已停止");

} // namespace

ConversionQueue::ConversionQueue(OfficeEngineFactory engineFactory, QObject *parent)
    : QObject(parent)
    , engineFactory(std::move(engineFactory))
{
}

ConversionQueue::~ConversionQueue()
{
    // The queue can go without endWhenIdle (the event loop ended some other
    // way); the job's thread must still never outlive its object, and the
    // job must still quit its engine.
    pendingJobs.clear();
    if (thd) {
        disconnect(thd, nullptr, this, nullptr);
        thd->requestInterruption();
        thd->wait();
        delete thd;
    }
}

void ConversionQueue::add(const QStringList &filePathList, const QString &newType, int txtEncoding)
{
    if (ifEnding)
        return;
    const PendingJob job{filePathList, TransThread::ListMaker(), newType, txtEncoding};
    // One job at a time: two engines side by side would only compete for the
    // same two cores and interleave their messages in the one log.
    if (thd) {
        pendingJobs.enqueue(job);
        emit progressSignal(done, total, waiting());
        return;
    }
    ok = 0;
    failed = 0;
    ifBatchStopped = false;
    startJob(job);
}

void ConversionQueue::add(const TransThread::ListMaker &makeList, const QString &newType, int txtEncoding)
{
    if (ifEnding)
        return;
    if (thd) {
        add(makeList(), newType, txtEncoding);
        return;
    }
    ok = 0;
    failed = 0;
    ifBatchStopped = false;
    startJob(PendingJob{QStringList(), makeList, newType, txtEncoding});
}

void ConversionQueue::stop()
{
    if (!pendingJobs.isEmpty())
        ifBatchStopped = true;
    pendingJobs.clear();
    if (!thd)
        return;
    // The job checks for this before each document: the current one is
    // finished and the engine quits as at a normal end.
    thd->requestInterruption();
    emit progressSignal(done, total, 0);
}

bool ConversionQueue::endWhenIdle()
{
    if (!thd)
        return true;
    ifEnding = true;
    stop();
    return false;
}

void ConversionQueue::startJob(const PendingJob &job)
{
    thd = new TransThread(job.filePathList, job.newType, job.txtEncoding, engineFactory);
    thd->setDocTimeout(docTimeout);
    thd->setEngines(engines);
    thd->setPdfOptions(pdfOptions);
    if (job.makeList)
        thd->setListMaker(job.makeList);
    done = 0;
    total = job.filePathList.size();
    ifJobStopped = false;
    ifClosingNext = false;
    connect(thd, &TransThread::errorSignal, this, &ConversionQueue::Slot_jobError);
    connect(thd, &TransThread::infoSignal, this, &ConversionQueue::Slot_jobInfo);
    connect(thd, &TransThread::warningSignal, this, &ConversionQueue::warningSignal);
    connect(thd, &TransThread::progressSignal, this, &ConversionQueue::Slot_jobProgress);
    connect(thd, &TransThread::documentFinished, this, &ConversionQueue::Slot_jobDocumentFinished);
    connect(thd, &TransThread::closingSignal, this, [this]() { ifClosingNext = true; });
    // Queued like the job's messages: they are all handled before the job
    // counts as ended, and the thread has returned before its object goes.
    connect(thd, &QThread::finished, this, &ConversionQueue::Slot_jobFinished, Qt::QueuedConnection);
    thd->start();
    emit jobStarted();
}

void ConversionQueue::Slot_jobInfo(const QString &text)
{
    // The job's outcomes come before its closing line; a stop that came too
    // late to leave anything unconverted changes nothing.
    const bool closing = ifClosingNext;
    ifClosingNext = false;
    emit infoSignal(closing && ifJobStopped ? stoppedText : text);
}

void ConversionQueue::Slot_jobError(const QString &text)
{
    emit errorSignal(text);
}

void ConversionQueue::Slot_jobProgress(int jobDone, int jobTotal)
{
    done = jobDone;
    total = jobTotal;
    emit progressSignal(done, total, waiting());
}

void ConversionQueue::Slot_jobDocumentFinished(int, const DocumentOutcome &outcome)
{
    if (outcome.converted()) {
        ++ok;
    } else if (outcome.kind == DocumentOutcome::Stopped) {
        ifJobStopped = true;
        ifBatchStopped = true;
    } else if (!outcome.countsAsDone()) {
        // Wanted and not converted: a failed, timed out or refused
        // document, or one that no engine could be started for.
        ++failed;
    }
}

void ConversionQueue::Slot_jobFinished()
{
    auto *job = qobject_cast<TransThread *>(sender());
    if (!job || job != thd)
        return;
    job->wait();
    // Deleted here rather than later: the event loop may end right after
    // this, and a job object must not outlive it unfreed.
    delete job;
    thd = nullptr;

    if (ifEnding) {
        emit readyToEnd();
        return;
    }
    if (!pendingJobs.isEmpty())
        startJob(pendingJobs.dequeue());
    else
        emit batchEnded(ok, failed, ifBatchStopped);
}
