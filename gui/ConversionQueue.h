#pragma once

#include "job/BatchSummary.h"
#include "job/DocumentOutcome.h"
#include "job/OutputFolder.h"
#include "job/TransThread.h"
#include "engine/OfficeEngine.h"

#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

class TransThread;

// Runs conversion jobs one after another, each with its own engine from the
// factory given at construction. A job added while another runs waits with
// the list collected when it was added. The queue passes on its jobs'
// messages and progress, counts what became of every path, and stops or
// ends safely: a running job is never destroyed before its thread has
// returned, so its engine is always told to quit. The counts come from the
// jobs' outcomes, never from their messages.
class ConversionQueue : public QObject
{
    Q_OBJECT

public:
    // One conversion to run: a list, or the maker of one, and its settings.
    struct Request
    {
        QStringList filePathList;
        // Makes filePathList when set (a folder scan).
        TransThread::ListMaker makeList;
        QString newType;
        int txtEncoding = 65001;
        OutputFolder outputFolder;
        // Leaves out the documents an earlier run converted (ResumeCheck),
        // as they are when the job starts.
        bool skipDone = false;
    };

    // engineFactory chooses every job's office engine; by default LibreOffice.
    explicit ConversionQueue(OfficeEngineFactory engineFactory = OfficeEngineFactory(), QObject *parent = nullptr);
    // Drops the waiting jobs, stops the running one and waits for it.
    ~ConversionQueue() override;

    // Starts a job on the list now, or after the jobs before it. Refused
    // once the queue is ending (see endWhenIdle).
    void add(const QStringList &filePathList, const QString &newType, int txtEncoding);
    // The same for a list yet to be made (a folder scan): a job that starts
    // now makes it on its own thread while its first engine starts; one
    // that waits makes it now, as the list it waits with.
    void add(const TransThread::ListMaker &makeList, const QString &newType, int txtEncoding);
    void add(const Request &request);
    // The time limit of each engine call, for the jobs started from now on
    // (see TransThread::setDocTimeout).
    void setDocTimeout(int seconds) { m_docTimeout = seconds; }
    // How many engines each job runs side by side, for the jobs started
    // from now on (see TransThread::setEngines).
    void setEngines(int count) { m_engines = count; }
    // The [engine] office setting of the jobs started from now on (see
    // TransThread::setOffice).
    void setOffice(const QString &setting) { m_office = setting; }
    // What the PDFs of the jobs started from now on hold beyond their pages
    // (see TransThread::setPdfOptions).
    void setPdfOptions(const PdfOptions &options) { m_pdfOptions = options; }
    // Drops the waiting jobs (the batch then counts as stopped); the running
    // job ends after its current document and quits its engines.
    void stop();
    // True when no job runs: the owner may go now. Otherwise stops as stop()
    // does, refuses new jobs and emits readyToEnd once the job has ended.
    bool endWhenIdle();

    // The documents of the last batch that failed, timed out or found no
    // engine, as a count.
    int retryable() const;
    // Converts them again, each with its own job's settings, as a new batch
    // or after the running one.
    void retryFailed();

    bool isRunning() const { return m_job != nullptr; }
    int waiting() const { return m_pendingJobs.size(); }

signals:
    // The running job's messages, in order. The closing line of a job in
    // which a stop left a path unconverted (a Stopped outcome, then the
    // job's closingSignal) arrives as "已停止" instead.
    void errorSignal(const QString &text);
    void infoSignal(const QString &text);
    void warningSignal(const QString &text);
    // A document's output, as the file system names it, right after the
    // document's own messages.
    void outputMade(const QString &path);
    // The running job's progress and the number of jobs waiting behind it.
    void progressSignal(int done, int total, int waiting);
    // Right before each progressSignal of the running job's own: the path
    // its log waits for next (its list at index done), empty while the list
    // is not made yet and once every path is done.
    void currentDocument(const QString &path);
    void jobStarted();
    // No job runs and none waits any more. ok and failed count the paths
    // of every job since the queue was last idle (a path where nothing was
    // found counts for neither, nor does one a stop left unconverted);
    // stopped tells that a stop left paths unconverted.
    void batchEnded(int ok, int failed, bool stopped);
    // Just before batchEnded: the batch's summary line (BatchSummary), for
    // the log.
    void summaryLine(const QString &text);
    void readyToEnd();

private:
    int m_docTimeout = TransThread::DefaultDocTimeout;
    int m_engines = 1;
    QString m_office = QStringLiteral("auto");
    PdfOptions m_pdfOptions;

    // Starts the job, or queues it behind the running one.
    void enqueueOrStart(const Request &job);
    void startJob(const Request &job);
    void endBatch();
    void Slot_jobInfo(const QString &text);
    void Slot_jobError(const QString &text);
    void Slot_jobProgress(int done, int total);
    void Slot_jobListReady(const QStringList &filePathList);
    void Slot_jobDocumentFinished(int index, const DocumentOutcome &outcome);
    // Documents an earlier run converted, left out of the running job.
    void Slot_alreadyDone(int count);
    void Slot_jobFinished();

    const OfficeEngineFactory m_engineFactory;
    TransThread *m_job = nullptr;
    QQueue<Request> m_pendingJobs;
    bool m_ending = false;

    // The running job's settings and list, and the documents of this batch
    // to try again, one request for each job that had them.
    Request m_running;
    QList<Request> m_failures;
    bool m_runningFailed = false;
    QList<Request> m_lastFailures;

    // Progress of the running job.
    int m_done = 0;
    int m_total = 0;
    // A stop left one of the running job's paths unconverted.
    bool m_jobStopped = false;
    // The job said that its next line is its closing one.
    bool m_closingNext = false;
    // Outcome since the queue was last idle.
    int m_ok = 0;
    int m_failed = 0;
    bool m_batchStopped = false;
    BatchSummary m_summary;
};
