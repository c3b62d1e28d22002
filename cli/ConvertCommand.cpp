#include "ConvertCommand.h"

#include "EarlierReport.h"
#include "ExitStatus.h"
#include "InterruptNotifier.h"
#include "ResumeCheck.h"
#include "ShardFilter.h"
#include "job/TransThread.h"
#include "public/FsPath.h"
#include "public/PathText.h"
#include "public/PathUtil.h"

#include <QDir>
#include <QEventLoop>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

bool isTerminal(std::FILE *stream)
{
#ifdef Q_OS_UNIX
    return ::isatty(::fileno(stream)) == 1;
#else
    Q_UNUSED(stream);
    return false;
#endif
}

// Writes all of `bytes`; false when the reader has gone (EPIPE). Other
// failures (a full disk under a redirection) lose the text, as a print
// would, and do not stop the job.
bool writeAll(std::FILE *stream, const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    // Straight to the descriptor: after a failure, a buffer holding the text
    // would try again at exit, on a stream that has gone.
    const int fd = ::fileno(stream);
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno != EPIPE;
        }
        data += written;
        left -= written;
    }
    return true;
#else
    const size_t size = static_cast<size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0)
        return true;
    const bool closed = errno == EPIPE;
    std::clearerr(stream);
    return !closed;
#endif
}

#ifdef Q_OS_UNIX
// While it lives, a write to a pipe whose reader has gone fails with EPIPE
// instead of killing the process: the job can then stop as on Ctrl-C,
// finishing or dropping the document in hand and ending its engine.
class BrokenPipeIgnored
{
public:
    BrokenPipeIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ifSet = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
    }
    ~BrokenPipeIgnored()
    {
        if (ifSet)
            ::sigaction(SIGPIPE, &previous, nullptr);
    }
    BrokenPipeIgnored(const BrokenPipeIgnored &) = delete;
    BrokenPipeIgnored &operator=(const BrokenPipeIgnored &) = delete;

private:
    struct sigaction previous = {};
    bool ifSet = false;
};
#else
// No SIGPIPE here: a write to a closed pipe fails and says so.
struct BrokenPipeIgnored
{
    BrokenPipeIgnored() {}
};
#endif

} // namespace

ConvertCommand::ConvertCommand(const QStringList &filePathList, const QString &newType, int txtEncoding,
                               OfficeEngineFactory engineFactory, QObject *parent)
    : QObject(parent)
    , filePathList(filePathList)
    , newType(newType)
    , txtEncoding(txtEncoding)
    , engineFactory(std::move(engineFactory))
{
    ifProgress = isTerminal(stderr);
}

ConvertCommand::~ConvertCommand()
{
    if (thd) {
        thd->requestInterruption();
        thd->wait();
        delete thd;
    }
}

int ConvertCommand::exec()
{
    const BrokenPipeIgnored brokenPipeIgnored;
    ReportWriter reportWriter(reportFile);
    if (!reportFile.isEmpty()) {
        QString errorText;
        if (!reportWriter.open(&errorText)) {
            write(Errors, QStringLiteral("tarvel: %1\n").arg(errorText));
            return ExitStatus::UsageError;
        }
        report = &reportWriter;
    }
    const auto finish = [this](int status) {
        report = nullptr;
        // A report that lost a record does not tell the whole run, and a
        // name that could not be read is a document not converted.
        const bool ifFailed = ifReportFailed || !undecodable.isEmpty();
        return status == ExitStatus::AllConverted && ifFailed ? int(ExitStatus::SomeFailed) : status;
    };

    for (const DocumentList::Entry &name : qAsConst(undecodable)) {
        const QString message = undecodableNameText(name.path);
        writeLine(Errors, message);
        writeRecord(ReportWriter::failed(name.path, name.key, message));
    }

    jobList.clear();
    jobKeys.clear();
    int done = 0;
    // Read once, and only when a document needs it.
    std::optional<EarlierReport> earlierReport;
    for (int i = 0; i < filePathList.size(); ++i) {
        const QString &path = filePathList.at(i);
        const ResumeCheck::Result earlier = ifSkipDone ? ResumeCheck::check(path, newType) : ResumeCheck::Result();
        QString output = earlier.verdict == ResumeCheck::Done ? earlier.output : QString();
        // Where the file system keeps no record of where a file came from,
        // only this run's report can tell.
        if (earlier.verdict == ResumeCheck::Unknown && !reportFile.isEmpty()) {
            if (!earlierReport) {
                earlierReport.emplace();
                earlierReport->read(reportFile);
            }
            output = earlierReport->doneOutput(keyOf(i), path, ResumeCheck::outputNames(path, newType));
        }
        if (output.isEmpty()) {
            jobList << path;
            jobKeys << keyOf(i);
            continue;
        }
        ++done;
        // As the job's outcomes name outputs: the file system's path.
        writeRecord(ReportWriter::record(path, keyOf(i), DocumentOutcome::alreadyDone(QDir::toNativeSeparators(fsPath(output)))));
    }
    settled = done;
    if (done > 0)
        writeLine(Output, QStringLiteral("已转换过，跳过 %1 个文档").arg(done));
    // A shard may get nothing to do: no engine is started for it.
    if (jobList.isEmpty())
        return finish(stopStatus != 0 ? stopStatus : int(ExitStatus::AllConverted));

    QEventLoop eventLoop;
    loop = &eventLoop;
    interruptNotifier = new InterruptNotifier(this);
    connect(interruptNotifier, &InterruptNotifier::interrupted, this, &ConvertCommand::Slot_interrupted);

    thd = new TransThread(jobList, newType, txtEncoding, engineFactory);
    thd->setEngines(engines);
    thd->setDocTimeout(docTimeout);
    thd->setPdfOptions(pdfOptions);
    connect(thd, &TransThread::infoSignal, this, &ConvertCommand::Slot_info);
    connect(thd, &TransThread::errorSignal, this, &ConvertCommand::Slot_error);
    // Beside the errors, on standard error: not part of the progress.
    connect(thd, &TransThread::warningSignal, this, &ConvertCommand::Slot_error);
    connect(thd, &TransThread::documentFinished, this, &ConvertCommand::Slot_documentFinished);
    // Queued: the job's last messages, queued as well, come first.
    connect(thd, &QThread::finished, this, &ConvertCommand::Slot_finished, Qt::QueuedConnection);
    thd->start();
    eventLoop.exec();
    loop = nullptr;

    thd->wait();
    delete thd;
    thd = nullptr;
    delete interruptNotifier;
    interruptNotifier = nullptr;
    clearProgress();
    ifProgress = false;

    if (stopStatus != 0)
        return finish(stopStatus);
    return finish(settled == filePathList.size() ? ExitStatus::AllConverted : ExitStatus::SomeFailed);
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
    finished = index + 1;
    writeRecord(ReportWriter::record(jobList.value(index), jobKeys.value(index), outcome));
    const QString path = PathText::display(jobList.value(index));
    QString line;
    if (outcome.countsAsDone())
        ++settled;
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
    if (ifSignalled)
        return;
    ifSignalled = true;
    // A second Ctrl-C ends the process; its engine dies with it.
    interruptNotifier->restoreDefault();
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
    if (loop)
        loop->quit();
}

void ConvertCommand::stop(int exitStatus)
{
    if (stopStatus == 0)
        stopStatus = exitStatus;
    if (thd)
        thd->requestInterruption();
}

void ConvertCommand::writeLine(Stream stream, const QString &text)
{
    clearProgress();
    write(stream, text + QLatin1Char('\n'));
    showProgress();
}

void ConvertCommand::write(Stream stream, const QString &text)
{
    bool &ifClosed = stream == Output ? ifOutputClosed : ifErrorsClosed;
    if (ifClosed)
        return;
    if (writeAll(stream == Output ? stdout : stderr, text.toLocal8Bit()))
        return;
    // Whoever read it has gone: like the shell's `… | head -1`, the run
    // ends, but the job first ends its engine and removes its files.
    ifClosed = true;
    stop(ExitStatus::OutputClosed);
}

void ConvertCommand::writeRecord(const ReportWriter::Record &record)
{
    if (!report || ifReportFailed || report->write(record))
        return;
    // Said once; the documents go on converting, and the outputs beside
    // them (--skip-done) tell what was done.
    ifReportFailed = true;
    writeLine(Errors, QStringLiteral("无法写入报告 %1：%2").arg(reportFile, report->errorString()));
}

QString ConvertCommand::keyOf(int index) const
{
    return index < keyList.size() ? keyList.at(index) : ShardFilter::keyOf(filePathList.at(index), QString());
}

void ConvertCommand::showProgress()
{
    if (!ifProgress || finished >= jobList.size())
        return;
    const QString &path = jobList.at(finished);
    // Escaped: a line break in a name would leave half the line behind.
    QString name = PathText::display(path.mid(PathText::lastSeparator(path) + 1));
    // A line that wraps cannot be taken back with a carriage return; 30
    // characters fit a narrow terminal even when each takes two columns.
    const int maxName = 30;
    if (name.size() > maxName)
        name = QStringLiteral("…") + name.right(maxName - 1);
    write(Errors, QStringLiteral("\r[%1/%2] %3").arg(finished + 1).arg(jobList.size()).arg(name));
    ifProgressShown = true;
}

void ConvertCommand::clearProgress()
{
    if (!ifProgressShown)
        return;
    // Back to the start of the line and erase it, so that the next message
    // takes its place.
    write(Errors, QStringLiteral("\r\033[K"));
    ifProgressShown = false;
}
