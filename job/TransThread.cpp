#include "TransThread.h"

#include "BatchBoard.h"
#include "EngineWorker.h"
#include "MachineShare.h"
#include "OutputName.h"
#include "engine/DefaultOfficeEngine.h"
#ifndef Q_OS_WIN
#include "engine/EngineSandbox.h"
#endif

#include <QFileInfo>

#include <memory>
#include <utility>
#include <vector>

TransThread::TransThread(const QStringList &filePathList, const QString &newType, int txtEncoding,
                         OfficeEngineFactory engineFactory)
    : filePathList(filePathList)
    , newType(newType)
    , txtEncoding(txtEncoding)
    , engineFactory(std::move(engineFactory))
{
    // documentFinished crosses to the receivers' threads.
    qRegisterMetaType<DocumentOutcome>();
}

TransThread::~TransThread() = default;

void TransThread::setDocTimeout(int seconds)
{
    // A day is more than any document needs, and keeps the milliseconds
    // within an int.
    if (seconds >= 1)
        docTimeoutSeconds = qMin(seconds, 86400);
}

void TransThread::setEngines(int count)
{
    engines = qMax(0, count);
}

int TransThread::automaticEngines()
{
    return MachineShare::current().engines();
}

QString TransThread::getNewFileName(const QString &newType, const QString &filePath)
{
    const OutputName output = OutputName::choose(newType, DocumentPath(filePath));
    if (output.name.isEmpty())
        emit errorSignal(output.refusal);
    return output.name;
}

void TransThread::run()
{
    emit infoSignal(QStringLiteral("开始转换"));
    EngineWorker::Settings settings;
    settings.engineFactory = engineFactory;
    // On the job's thread, once for the whole list: what is installed may
    // change between two jobs, not during one.
    if (!settings.engineFactory) {
        const ChosenOfficeEngine chosen = chooseOfficeEngine(office);
        settings.engineFactory = chosen.factory;
        if (!chosen.announcement.isEmpty())
            emit infoSignal(chosen.announcement);
    }
    BatchBoard board(newType, outputFolder);
    settings.newType = newType;
    settings.txtEncoding = txtEncoding;
    settings.pdfOptions = pdfOptions;
    settings.docTimeoutSeconds = docTimeoutSeconds;
    settings.stopRequested = [this]() { return isInterruptionRequested(); };
    // Well below the memory budget: an engine that grew over a long batch
    // would otherwise have a document cut off at the budget for what the
    // documents before it left. An engine grows by about 150 KB a document
    // however it is driven (LibreOffice's own), and the engine count counts
    // on EngineBytes an engine: one that has grown to twice that is
    // replaced, so that a long batch stays within the memory the count was
    // chosen for.
#ifndef Q_OS_WIN
    settings.replaceAboveBytes = qMin(EngineSandbox::budget().memoryBytes / 2, 2 * MachineShare::EngineBytes);
#endif
    std::vector<std::unique_ptr<EngineWorker>> workers;
    const auto addWorker = [&]() {
        board.addEngine();
        workers.push_back(std::make_unique<EngineWorker>(board, settings, int(workers.size()) + 1));
        workers.back()->start();
    };
    // The first engine starts while the list is made; an engine takes
    // nothing before it is there.
    addWorker();
    if (listMaker)
        filePathList = listMaker();
#ifdef Q_OS_WIN
    // Word serves one automation client's documents one at a time.
    const int wanted = 1;
#else
    // Read here rather than when it was asked for: off the GUI thread, and
    // as the machine is when the batch starts.
    const int wanted = engines > 0 ? engines : automaticEngines();
#endif
    const int count = board.setList(filePathList, wanted);
    const int total = filePathList.size();
    emit listReady(filePathList);
    emit progressSignal(0, total);
    while (int(workers.size()) < count && !isInterruptionRequested())
        addWorker();

    const auto pass = [this](const QList<BatchBoard::Message> &messages) {
        for (const BatchBoard::Message &message : messages) {
            if (message.error)
                emit errorSignal(message.text);
            else if (message.warning)
                emit warningSignal(message.text);
            else
                emit infoSignal(message.text);
        }
    };
    int index = 0;
    for (BatchBoard::Report report; index < total && board.waitFor(index, &report); ++index) {
        pass(report.messages);
        emit documentFinished(index, report.outcome);
        emit progressSignal(index + 1, total);
    }
    for (auto &worker : workers)
        worker->wait();

    // The documents no engine came to.
    const bool stopped = isInterruptionRequested();
    const bool started = board.anyStarted();
    // No engine would start at all: the one message says why.
    if (!started && !stopped)
        emit errorSignal(board.lastStartFailure());
    for (; index < total; ++index) {
        DocumentOutcome outcome(stopped ? DocumentOutcome::Stopped : DocumentOutcome::NotReached);
        if (!stopped && started) {
            const DocumentPath source(filePathList.at(index));
            if (QFileInfo::exists(source.local())) {
                outcome.message = EngineWorker::notRestartedMessage(board.lastStartFailure(), source);
                emit errorSignal(outcome.message);
            } else {
                outcome = DocumentOutcome::skipped(DocumentOutcome::Missing);
            }
        }
        emit documentFinished(index, outcome);
        if (started && !stopped)
            emit progressSignal(index + 1, total);
    }
    pass(board.closingMessages());
    // A start cut short by a stop ends the run as a stop does.
    if (started || stopped) {
        emit closingSignal();
        emit infoSignal(QStringLiteral("All done！"));
    }
}
