#include "ConversionQueue.h"

#include "TransThread.h"

#include <utility>

namespace {

const QString startText = QStringLiteral("开始转换");
const QString allDoneText = QStringLiteral("All done！");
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
    const PendingJob job{filePathList, newType, txtEncoding};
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

void ConversionQueue::stop()
{
    pendingJobs.clear();
    if (!thd)
        return;
    // The job checks for this before each document: the current one is
    // finished and the engine quits as at a normal end.
    ifStopRequested = true;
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
    ifStopRequested = false;
    done = 0;
    total = job.filePathList.size();
    ifPathReported = false;
    ifPathFailed = false;
    connect(thd, &TransThread::errorSignal, this, &ConversionQueue::Slot_jobError);
    connect(thd, &TransThread::infoSignal, this, &ConversionQueue::Slot_jobInfo);
    connect(thd, &TransThread::progressSignal, this, &ConversionQueue::Slot_jobProgress);
    // Queued like the job's messages: they are all handled before the job
    // counts as ended, and the thread has returned before its object goes.
    connect(thd, &QThread::finished, this, &ConversionQueue::Slot_jobFinished, Qt::QueuedConnection);
    thd->start();
    emit jobStarted();
}

void ConversionQueue::Slot_jobInfo(const QString &text)
{
    if (text == allDoneText) {
        // A stop that came too late to leave anything undone changes nothing.
        emit infoSignal(ifStopRequested && done < total ? stoppedText : text);
        return;
    }
    if (text != startText)
        ifPathReported = true;
    emit infoSignal(text);
}

void ConversionQueue::Slot_jobError(const QString &text)
{
    ifPathFailed = true;
    emit errorSignal(text);
}

void ConversionQueue::Slot_jobProgress(int jobDone, int jobTotal)
{
    if (jobDone > 0)
        countPath();
    done = jobDone;
    total = jobTotal;
    ifPathReported = false;
    ifPathFailed = false;
    emit progressSignal(done, total, waiting());
}

// A path that had an error failed; one that the job reported without error
// was converted; one without any message did not exist and counts for
// neither.
void ConversionQueue::countPath()
{
    if (ifPathFailed)
        ++failed;
    else if (ifPathReported)
        ++ok;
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

    // Paths the job never reached: left by a stop, or lost with an engine
    // that could not be started, which is a failure for each of them.
    const int left = total - done;
    if (left > 0) {
        if (ifStopRequested)
            ifBatchStopped = true;
        else
            failed += left;
    }

    if (ifEnding) {
        emit readyToEnd();
        return;
    }
    if (!pendingJobs.isEmpty())
        startJob(pendingJobs.dequeue());
    else
        emit batchEnded(ok, failed, ifBatchStopped);
}
