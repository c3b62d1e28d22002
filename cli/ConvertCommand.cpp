#include "ConvertCommand.h"

#include "BrokenPipeIgnored.h"
#include "EarlierReport.h"
#include "ExitStatus.h"
#include "InterruptNotifier.h"
#include "job/ResumeCheck.h"
#include "ShardFilter.h"
#include "job/TransThread.h"
#include "public/FsPath.h"
#include "public/PathText.h"
#include "public/PathUtil.h"

#include <QDir>
#include <QEventLoop>

#include <csignal>
#include <optional>
#include <utility>

ConvertCommand::ConvertCommand(const QStringList &filePathList, const QString &newType, int txtEncoding,
                               OfficeEngineFactory engineFactory, QObject *parent)
    : QObject(parent)
    , m_filePathList(filePathList)
    , m_newType(newType)
    , m_txtEncoding(txtEncoding)
    , m_engineFactory(std::move(engineFactory))
{
    m_showsProgress = m_errors.isTerminal();
}

ConvertCommand::~ConvertCommand()
{
    if (m_job) {
        m_job->requestInterruption();
        m_job->wait();
        delete m_job;
    }
}

int ConvertCommand::exec()
{
    const BrokenPipeIgnored brokenPipeIgnored;
    ReportWriter reportWriter(m_reportFile);
    if (!m_reportFile.isEmpty()) {
        const Result opened = reportWriter.open();
        if (!opened) {
            write(Errors, QStringLiteral("tarvel: %1\n").arg(opened.reason()));
            return ExitStatus::UsageError;
        }
        m_report = &reportWriter;
    }
    m_summary = BatchSummary();
    const auto finish = [this](int status) {
        // Last on standard output, as the window's log ends.
        if (m_stopStatus != 0)
            m_summary.markStopped();
        writeLine(Output, m_summary.line());
        m_report = nullptr;
        // A report that lost a record does not tell the whole run, and a
        // name that could not be read is a document not converted.
        const bool ifFailed = m_reportFailed || !m_undecodable.isEmpty();
        return status == ExitStatus::AllConverted && ifFailed ? int(ExitStatus::SomeFailed) : status;
    };

    for (const DocumentList::Entry &name : qAsConst(m_undecodable)) {
        const QString message = undecodableNameText(name.path);
        writeLine(Errors, message);
        writeRecord(ReportWriter::failed(name.path, name.key, message));
        m_summary.add(DocumentOutcome(DocumentOutcome::Failed));
    }

    m_jobList.clear();
    m_jobKeys.clear();
    int done = 0;
    // Read once, and only when a document needs it.
    std::optional<EarlierReport> earlierReport;
    for (int i = 0; i < m_filePathList.size(); ++i) {
        const QString &path = m_filePathList.at(i);
        const ResumeCheck::Result earlier = m_skipDone ? ResumeCheck::check(path, m_newType, m_outputFolder) : ResumeCheck::Result();
        QString output = earlier.verdict == ResumeCheck::Done ? earlier.output : QString();
        // Where the file system keeps no record of where a file came from,
        // only this run's report can tell.
        if (earlier.verdict == ResumeCheck::Unknown && !m_reportFile.isEmpty()) {
            if (!earlierReport) {
                earlierReport.emplace();
                earlierReport->read(m_reportFile);
            }
            output = earlierReport->doneOutput(keyOf(i), path, ResumeCheck::outputNames(path, m_newType, m_outputFolder));
        }
        if (output.isEmpty()) {
            m_jobList << path;
            m_jobKeys << keyOf(i);
            continue;
        }
        ++done;
        // As the job's outcomes name outputs: the file system's path.
        const DocumentOutcome earlierOutput = DocumentOutcome::alreadyDone(QDir::toNativeSeparators(fsPath(output)));
        writeRecord(ReportWriter::record(path, keyOf(i), earlierOutput));
        m_summary.add(earlierOutput);
    }
    m_doneCount = done;
    if (done > 0)
        writeLine(Output, QStringLiteral("已转换过，跳过 %1 个文档").arg(done));
    // A shard may get nothing to do: no engine is started for it.
    if (m_jobList.isEmpty())
        return finish(m_stopStatus != 0 ? m_stopStatus : int(ExitStatus::AllConverted));

    QEventLoop eventLoop;
    m_loop = &eventLoop;
    m_interruptNotifier = new InterruptNotifier(this);
    connect(m_interruptNotifier, &InterruptNotifier::interrupted, this, &ConvertCommand::Slot_interrupted);

    m_job = new TransThread(m_jobList, m_newType, m_txtEncoding, m_engineFactory);
    m_job->setEngines(m_engines);
    m_job->setOffice(m_office);
    m_job->setDocTimeout(m_docTimeout);
    m_job->setPdfOptions(m_pdfOptions);
    m_job->setOutputFolder(m_outputFolder);
    connect(m_job, &TransThread::infoSignal, this, &ConvertCommand::Slot_info);
    connect(m_job, &TransThread::errorSignal, this, &ConvertCommand::Slot_error);
    // Beside the errors, on standard error: not part of the progress.
    connect(m_job, &TransThread::warningSignal, this, &ConvertCommand::Slot_error);
    connect(m_job, &TransThread::documentFinished, this, &ConvertCommand::Slot_documentFinished);
    // Queued: the job's last messages, queued as well, come first.
    connect(m_job, &QThread::finished, this, &ConvertCommand::Slot_finished, Qt::QueuedConnection);
    m_job->start();
    eventLoop.exec();
    m_loop = nullptr;

    m_job->wait();
    delete m_job;
    m_job = nullptr;
    delete m_interruptNotifier;
    m_interruptNotifier = nullptr;
    clearProgress();
    m_showsProgress = false;

    if (m_stopStatus != 0)
        return finish(m_stopStatus);
    return finish(m_doneCount == m_filePathList.size() ? ExitStatus::AllConverted : ExitStatus::SomeFailed);
}

void ConvertCommand::Slot_info(const QString &msg)
{
    writeLine(Output, msg);
}

void ConvertCommand::Slot_error(const QString &msg)
{
    writeLine(Errors, msg);
}

void ConvertCommand::Slot_documentFinished(int index, const DocumentOutcome &outcome)
{
    // From here on the progress line names the next document.
    m_finishedCount = index + 1;
    writeRecord(ReportWriter::record(m_jobList.value(index), m_jobKeys.value(index), outcome));
    m_summary.add(outcome);
    const QString path = PathText::display(m_jobList.value(index));
    QString line;
    if (outcome.countsAsDone())
        ++m_doneCount;
    if (outcome.kind == DocumentOutcome::Skipped && outcome.reason == DocumentOutcome::Missing) {
        // Checked before the start, gone since: the job says nothing of it.
        line = QStringLiteral("不存在：%1").arg(path);
    } else if (outcome.kind == DocumentOutcome::NotReached && outcome.message.isEmpty()) {
        // The run ended before it (the engine would not start) and the job
        // gave it no message of its own.
        line = QStringLiteral("未转换：%1").arg(path);
    }
    if (!line.isEmpty()) {
        writeLine(Errors, line);
    } else {
        clearProgress();
        showProgress();
    }
}

void ConvertCommand::Slot_interrupted(int signalNumber)
{
    if (m_signalled)
        return;
    m_signalled = true;
    // A second Ctrl-C ends the process; its engine dies with it.
    m_interruptNotifier->restoreDefault();
    int status = ExitStatus::Interrupted;
    if (signalNumber == SIGTERM)
        status = ExitStatus::Terminated;
#ifdef SIGHUP
    if (signalNumber == SIGHUP)
        status = ExitStatus::Hangup;
#endif
    stop(status);
    // Only a user at the keyboard has a Ctrl-C to press; a SIGTERM comes
    // from a program, a SIGHUP from a terminal that has gone.
    writeLine(Errors, signalNumber == SIGINT ? QStringLiteral("正在停止：当前文档完成后结束（再按 Ctrl-C 立即退出）")
                                             : QStringLiteral("正在停止：当前文档完成后结束"));
}

void ConvertCommand::Slot_finished()
{
    if (m_loop)
        m_loop->quit();
}

void ConvertCommand::stop(int exitStatus)
{
    if (m_stopStatus == 0)
        m_stopStatus = exitStatus;
    if (m_job)
        m_job->requestInterruption();
}

void ConvertCommand::writeLine(Stream stream, const QString &text)
{
    clearProgress();
    write(stream, text + QLatin1Char('\n'));
    showProgress();
}

void ConvertCommand::write(Stream stream, const QString &text)
{
    StandardStream &standard = stream == Output ? m_output : m_errors;
    if (standard.readerGone() || standard.write(text))
        return;
    // Whoever read it has gone: like the shell's `… | head -1`, the run
    // ends, but the job first ends its engine and removes its files.
    stop(ExitStatus::OutputClosed);
}

void ConvertCommand::writeRecord(const ReportWriter::Record &record)
{
    if (!m_report || m_reportFailed)
        return;
    const Result written = m_report->write(record);
    if (written)
        return;
    // Said once; the documents go on converting, and the outputs beside
    // them (--skip-done) tell what was done.
    m_reportFailed = true;
    writeLine(Errors, QStringLiteral("无法写入报告 %1：%2").arg(m_reportFile, written.reason()));
}

QString ConvertCommand::keyOf(int index) const
{
    return index < m_keys.size() ? m_keys.at(index) : ShardFilter::keyOf(m_filePathList.at(index), QString());
}

void ConvertCommand::showProgress()
{
    if (!m_showsProgress || m_finishedCount >= m_jobList.size())
        return;
    const QString &path = m_jobList.at(m_finishedCount);
    // Escaped: a line break in a name would leave half the line behind.
    QString name = PathText::display(path.mid(PathText::lastSeparator(path) + 1));
    // A line that wraps cannot be taken back with a carriage return; 30
    // characters fit a narrow terminal even when each takes two columns.
    const int maxName = 30;
    if (name.size() > maxName)
        name = QStringLiteral("…") + name.right(maxName - 1);
    write(Errors, QStringLiteral("\r[%1/%2] %3").arg(m_finishedCount + 1).arg(m_jobList.size()).arg(name));
    m_progressShown = true;
}

void ConvertCommand::clearProgress()
{
    if (!m_progressShown)
        return;
    // Back to the start of the line and erase it, so that the next message
    // takes its place.
    write(Errors, QStringLiteral("\r\033[K"));
    m_progressShown = false;
}
