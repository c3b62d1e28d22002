#include "ConvertCommand.h"

#include "CommandLine.h"
#include "InterruptNotifier.h"
#include "TransThread.h"
#include "public/PathText.h"

#include <QDir>
#include <QEventLoop>

#include <cstdio>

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

void writeText(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

ConvertCommand::ConvertCommand(const QStringList &filePathList, const QString &newType, int txtEncoding,
                               QObject *parent)
    : QObject(parent)
    , filePathList(filePathList)
    , newType(newType)
    , txtEncoding(txtEncoding)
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
    QEventLoop eventLoop;
    loop = &eventLoop;
    interruptNotifier = new InterruptNotifier(this);
    connect(interruptNotifier, &InterruptNotifier::interrupted, this, &ConvertCommand::Slot_interrupted);

    thd = new TransThread(filePathList, newType, txtEncoding);
    connect(thd, &TransThread::infoSignal, this, &ConvertCommand::Slot_info);
    connect(thd, &TransThread::errorSignal, this, &ConvertCommand::Slot_error);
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

    if (ifInterrupted)
        return CommandLine::Interrupted;
    // The job names every document it works on. The ones it did not come to
    // were gone by then, or the run ended early (the engine could not be
    // started): either way they were not converted, and the job said
    // nothing of them.
    for (int i = nextDocument; i < filePathList.size(); ++i) {
        writeLine(true, QStringLiteral("未转换：%1").arg(QDir::toNativeSeparators(filePathList.at(i))));
        ++failures;
    }
    return failures == 0 ? CommandLine::AllConverted : CommandLine::SomeFailed;
}

bool ConvertCommand::takeDocument(const QString &msg)
{
    for (int i = nextDocument; i < filePathList.size(); ++i) {
        if (filePathList.at(i) != msg)
            continue;
        for (int skipped = nextDocument; skipped < i; ++skipped) {
            writeLine(true, QStringLiteral("不存在：%1").arg(QDir::toNativeSeparators(filePathList.at(skipped))));
            ++failures;
        }
        currentDocument = i;
        nextDocument = i + 1;
        return true;
    }
    return false;
}

void ConvertCommand::Slot_info(const QString &msg)
{
    writeLine(false, takeDocument(msg) ? QDir::toNativeSeparators(msg) : msg);
}

void ConvertCommand::Slot_error(const QString &msg)
{
    // Any error counts: one about a document, or one that ended the run
    // before it came to any (the engine could not be started).
    ++failures;
    writeLine(true, msg);
}

void ConvertCommand::Slot_interrupted()
{
    if (ifInterrupted)
        return;
    ifInterrupted = true;
    // A second Ctrl-C ends the process; its engine dies with it.
    interruptNotifier->restoreDefault();
    writeLine(true, QStringLiteral("正在停止：当前文档完成后结束（再按 Ctrl-C 立即退出）"));
    if (thd)
        thd->requestInterruption();
}

void ConvertCommand::Slot_finished()
{
    if (loop)
        loop->quit();
}

void ConvertCommand::writeLine(bool toError, const QString &text)
{
    clearProgress();
    writeText(toError ? stderr : stdout, text + QLatin1Char('\n'));
    showProgress();
}

void ConvertCommand::showProgress()
{
    if (!ifProgress || currentDocument < 0 || nextDocument > filePathList.size())
        return;
    const QString &path = filePathList.at(currentDocument);
    QString name = path.mid(PathText::lastSeparator(path) + 1);
    // A line that wraps cannot be taken back with a carriage return; 30
    // characters fit a narrow terminal even when each takes two columns.
    const int maxName = 30;
    if (name.size() > maxName)
        name = QStringLiteral("…") + name.right(maxName - 1);
    writeText(stderr, QStringLiteral("\r[%1/%2] %3").arg(currentDocument + 1).arg(filePathList.size()).arg(name));
    ifProgressShown = true;
}

void ConvertCommand::clearProgress()
{
    if (!ifProgressShown)
        return;
    // Back to the start of the line and erase it, so that the next message
    // takes its place.
    writeText(stderr, QStringLiteral("\r\033[K"));
    ifProgressShown = false;
}
