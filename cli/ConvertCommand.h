#pragma once

#include "DocumentList.h"
#include "job/BatchSummary.h"
#include "job/DocumentOutcome.h"
#include "job/OutputFolder.h"
#include "ReportWriter.h"
#include "StandardStream.h"
#include "job/TransThread.h"
#include "engine/OfficeEngine.h"

#include <QObject>
#include <QString>
#include <QStringList>

class InterruptNotifier;
class QEventLoop;

// Runs one conversion job without a window and reports it on the standard
// streams: the job's info messages as lines on standard output, its error
// messages as lines on standard error, and, when standard error is a
// terminal, a progress line there that the messages scroll past. The exit
// status is decided by what became of each document, never by the texts.
//
// SIGINT, SIGTERM or SIGHUP asks the job to stop after its current document;
// the job then ends its engine as usual. A second one ends the process at
// once.
// A standard stream that was closed (the reader of a pipe went) stops the
// job the same way, and nothing more is written to it.
class ConvertCommand : public QObject
{
    Q_OBJECT

public:
    // engineFactory chooses the office engine; by default LibreOffice.
    ConvertCommand(const QStringList &filePathList, const QString &newType, int txtEncoding,
                   OfficeEngineFactory engineFactory = OfficeEngineFactory(), QObject *parent = nullptr);
    ~ConvertCommand() override;

    // How many engines the job runs side by side (TransThread::setEngines);
    // 0, by default: as many as the machine takes.
    void setEngines(int count) { m_engines = count; }
    // The [engine] office setting (TransThread::setOffice).
    void setOffice(const QString &setting) { m_office = setting; }
    // The time limit of each engine call (TransThread::setDocTimeout).
    void setDocTimeout(int seconds) { m_docTimeout = seconds; }
    // What a PDF holds beyond its pages (TransThread::setPdfOptions).
    void setPdfOptions(const PdfOptions &options) { m_pdfOptions = options; }
    // Appends a record per document to this report (ReportWriter); none
    // when empty.
    void setReport(const QString &fileName) { m_reportFile = fileName; }
    // Leaves out the documents an earlier run converted (ResumeCheck); they
    // count as converted.
    void setSkipDone(bool ifSkip) { m_skipDone = ifSkip; }
    // Where the outputs go instead of beside their sources (see
    // OutputFolder).
    void setOutputFolder(const OutputFolder &folder) { m_outputFolder = folder; }
    // The key of each document, in the list's order, for the report; a
    // document without one is its own key (ShardFilter::keyOf).
    void setKeys(const QStringList &keys) { m_keys = keys; }
    // Names that could not be decoded: each is said, recorded as failed,
    // and makes the run end with SomeFailed.
    void setUndecodable(const QList<DocumentList::Entry> &names) { m_undecodable = names; }

    // Runs the job to its end; returns the exit status (ExitStatus).
    int exec();

private:
    enum Stream { Output, Errors };
    int m_engines = 0;
    QString m_office = QStringLiteral("auto");
    int m_docTimeout = TransThread::DefaultDocTimeout;
    PdfOptions m_pdfOptions;
    QString m_reportFile;
    bool m_skipDone = false;
    OutputFolder m_outputFolder;
    QStringList m_keys;
    QList<DocumentList::Entry> m_undecodable;

    void Slot_info(const QString &msg);
    void Slot_error(const QString &msg);
    void Slot_documentFinished(int index, const DocumentOutcome &outcome);
    void Slot_interrupted(int signalNumber);
    void Slot_finished();

    // Asks the job to stop; the first reason gives the exit status.
    void stop(int exitStatus);
    void writeLine(Stream stream, const QString &text);
    void write(Stream stream, const QString &text);
    void showProgress();
    void clearProgress();
    void writeRecord(const ReportWriter::Record &record);
    QString keyOf(int index) const;

    // The documents asked for, and those of them the job converts: all, or
    // those not done before (--skip-done).
    const QStringList m_filePathList;
    QStringList m_jobList;
    QStringList m_jobKeys;
    const QString m_newType;
    const int m_txtEncoding;
    const OfficeEngineFactory m_engineFactory;

    TransThread *m_job = nullptr;
    InterruptNotifier *m_interruptNotifier = nullptr;
    QEventLoop *m_loop = nullptr;
    // Documents with an outcome so far: the next one is the one in hand.
    int m_finishedCount = 0;
    // Documents converted, converted before, or gone before the job came
    // to them.
    int m_doneCount = 0;
    BatchSummary m_summary;
    ReportWriter *m_report = nullptr;
    bool m_reportFailed = false;
    // The exit status of the reason the job was stopped for; 0 while it runs on.
    int m_stopStatus = 0;
    bool m_signalled = false;
    StandardStream m_output{stdout};
    StandardStream m_errors{stderr};
    bool m_showsProgress = false;
    bool m_progressShown = false;
};
