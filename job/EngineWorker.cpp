#include "EngineWorker.h"

#include "fileTpye.h"
#include "engine/OfficeEngineError.h"
#ifndef Q_OS_WIN
#include "engine/EngineSandbox.h"
#endif
#include "public/FsPath.h"
#include "public/Logger.h"
#include "public/PathText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <exception>

namespace {

constexpr int MaxStarts = 3;

// A type word that names no target still reaches the engine, which refuses
// the format with its own message for each document.
OutputFormat::Target targetOf(const QString &newType)
{
    return OutputFormat::forTypeWord(newType).value_or(OutputFormat::Target{-1, false, SafeOutput::Format::Pdf});
}

} // namespace

EngineWorker::EngineWorker(BatchBoard &board, const Settings &settings, int number)
    : m_board(board)
    , m_settings(settings)
    , m_target(targetOf(settings.newType))
    , m_number(number)
{
}

EngineWorker::~EngineWorker()
{
    wait();
}

void EngineWorker::start()
{
    m_thread = std::thread([this]() { run(); });
}

void EngineWorker::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

QString EngineWorker::notRestartedMessage(const QString &failure, const DocumentPath &source)
{
    return QStringLiteral("办公引擎无法重新启动（%1），未转换：%2").arg(failure, source.shown());
}

void EngineWorker::info(const QString &text)
{
    m_report.messages << BatchBoard::Message{false, text};
}

void EngineWorker::error(const QString &text)
{
    m_report.messages << BatchBoard::Message{true, text};
}

void EngineWorker::warning(const QString &text)
{
    m_report.messages << BatchBoard::Message{false, text, true};
}

int EngineWorker::codePage() const
{
    return m_target.usesCodePage ? m_settings.txtEncoding : 0;
}

EngineCallResult EngineWorker::startEngine()
{
    m_engine = m_settings.engineFactory();
    if (!m_engine)
        return EngineCallResult::failed(QStringLiteral("无法创建办公引擎"));
    try {
        m_engine->setStopRequested(m_settings.stopRequested);
        m_engine->setPdfOptions(m_settings.pdfOptions);
        m_engine->initialiseThread();
        if (m_settings.newType == fileTpye::pdf)
            m_engine->loadTypeLibrary();
        m_engine->start();
        return EngineCallResult::done();
    } catch (const OfficeEngineError &e) {
        m_engine.reset();
        return EngineCallResult::failed(e.text());
    } catch (const std::exception &e) {
        m_engine.reset();
        return EngineCallResult::failed(QString::fromLocal8Bit(e.what()));
    }
}

namespace {

std::function<qint64(qint64)> &residentBytesSlot()
{
    static std::function<qint64(qint64)> slot;
    return slot;
}

} // namespace

void EngineWorker::setResidentBytesForTesting(std::function<qint64(qint64 pid)> residentBytes)
{
    residentBytesSlot() = std::move(residentBytes);
}

void EngineWorker::replaceIfGrown()
{
    if (!m_engine || m_settings.replaceAboveBytes <= 0 || m_engine->processId() <= 0)
        return;
    const std::function<qint64(qint64)> &measure = residentBytesSlot();
    const qint64 pid = m_engine->processId();
#ifdef Q_OS_WIN
    // Word is one process for every client; it is not ours to replace.
    const qint64 resident = measure ? measure(pid) : 0;
#else
    const qint64 resident = measure ? measure(pid) : EngineSandbox::residentBytes(pid);
#endif
    if (resident <= m_settings.replaceAboveBytes)
        return;
    logger.info(QStringLiteral("办公引擎占用内存 %1 MB，换新的引擎继续").arg(resident / (1024 * 1024)));
    // Its documents are all closed; a quit that fails ends it all the same.
    const EngineCallResult quit = m_settings.newType == fileTpye::pdf
                                      ? applyTimeLimit([&]() { m_engine->quitWithoutSaving(); })
                                      : applyTimeLimit([&]() { m_engine->quit(); });
    Q_UNUSED(quit);
    m_engine.reset();
}

void EngineWorker::run()
{
    EngineWatchdog callWatchdog(m_settings.stopRequested);
    m_watchdog = &callWatchdog;
    EngineCallResult started = startEngine();
    if (!started.ok()) {
        m_watchdog = nullptr;
        m_board.retire(false, started.text());
        return;
    }
    BatchBoard::Task task;
    while (!stopRequested() && m_board.take(&task)) {
        m_report = BatchBoard::Report();
        if (task.exists && !m_engine) {
            // The engine died on an earlier document: a new one, up to three
            // starts.
            for (int attempt = 0; attempt < MaxStarts && !m_engine && !stopRequested(); ++attempt) {
                started = startEngine();
                if (started.ok())
                    logger.info(QStringLiteral("已启动新的办公引擎"));
            }
            if (!m_engine) {
                if (stopRequested()) {
                    m_report.outcome = DocumentOutcome(DocumentOutcome::Stopped);
                } else {
                    m_report.outcome
                        = failedWith(DocumentOutcome::NotReached, notRestartedMessage(started.text(), task.source));
                }
                m_board.finish(task.index, m_report);
                m_watchdog = nullptr;
                m_board.retire(true, stopRequested() ? QString() : started.text());
                return;
            }
        }
        QElapsedTimer timer;
        timer.start();
        try {
            m_report.outcome = convert(task);
        } catch (const std::exception &e) {
            // The engine's own failures are results by now; whatever this
            // is (memory ran out, say), the document has its one message
            // and the engine is discarded.
            discardEngine();
            m_report.outcome = failedWith(DocumentOutcome::Failed, QString::fromLocal8Bit(e.what()));
        }
        // A skipped document never reached the engine, but for a refused
        // name in the export branch, which opens the document first.
        const bool engineWorked = m_report.outcome.kind != DocumentOutcome::Skipped
                                  || (m_settings.newType == fileTpye::pdf
                                      && m_report.outcome.reason == DocumentOutcome::NameRefused);
        if (engineWorked) {
            m_report.outcome.engine = m_number;
            m_report.outcome.seconds = timer.nsecsElapsed() / 1e9;
        }
        m_board.finish(task.index, m_report);
        replaceIfGrown();
    }
    quitEngine();
    m_watchdog = nullptr;
    m_board.retire(true);
}

DocumentOutcome EngineWorker::convert(const BatchBoard::Task &task)
{
    if (!task.exists)
        return DocumentOutcome::skipped(DocumentOutcome::Missing);
    info(task.source.shown());
    // An output folder of the batch's has its subfolders made as their
    // documents come; beside the source, the folder is there already.
    if (!task.output.local.isEmpty()) {
        const QString folder = QFileInfo(task.output.local).path();
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            return failedWith(DocumentOutcome::Failed, QStringLiteral("无法创建输出文件夹：%1").arg(PathText::display(folder)));
    }
    return m_settings.newType == fileTpye::pdf ? processOnePDF(task) : processOneFile(task);
}

EngineCallResult EngineWorker::applyTimeLimit(const std::function<void()> &call)
{
    m_watchdog->arm(m_engine->processId(), m_settings.docTimeoutSeconds * 1000, m_engine->budgetCheck());
    try {
        call();
    } catch (const OfficeEngineError &e) {
        const EngineWatchdog::Kill kill = m_watchdog->disarm();
        if (e.engineDied() || kill != EngineWatchdog::NotKilled)
            return EngineCallResult::engineGone(e.text(), kill);
        return EngineCallResult::failed(e.text());
    } catch (...) {
        m_watchdog->disarm();
        throw;
    }
    const EngineWatchdog::Kill kill = m_watchdog->disarm();
    // Killed just as it returned: the engine is gone all the same.
    if (kill != EngineWatchdog::NotKilled)
        return EngineCallResult::engineGone(QStringLiteral("办公引擎已被结束"), kill);
    return EngineCallResult::done();
}

DocumentOutcome EngineWorker::refused(const OutputName &output)
{
    if (output.ifNameTaken)
        return failedWith(DocumentOutcome::Failed, output.refusal);
    DocumentOutcome outcome = DocumentOutcome::skipped(output.refused);
    outcome.message = output.refusal;
    error(output.refusal);
    return outcome;
}

DocumentOutcome EngineWorker::failedWith(DocumentOutcome::Kind kind, const QString &text)
{
    error(text);
    return DocumentOutcome::withMessage(kind, text);
}

DocumentOutcome EngineWorker::overBudget(const BatchBoard::Task &task)
{
    return failedWith(DocumentOutcome::OverBudget, QStringLiteral("超出资源限制：%1").arg(task.source.shown()));
}

DocumentOutcome EngineWorker::written(DocumentOutcome::Kind kind, const BatchBoard::Task &task) const
{
    // The engine may have had to take another name: the one asked for
    // appeared while it worked. The outcome names the file as the file
    // system has it, in the platform's own form.
    const QString taken = m_engine ? m_engine->lastOutputName() : QString();
    return DocumentOutcome(kind, QDir::toNativeSeparators(taken.isEmpty() ? task.output.local : fsPath(taken)));
}

DocumentOutcome EngineWorker::documentFailed(const EngineCallResult &call, const BatchBoard::Task &task, int rescueFormat)
{
    // Cut off at its budget, whether the engine died of it or not: a new
    // engine takes the next document, and the converter would be cut off
    // too.
    if (m_engine && m_engine->lastCallOverBudget()) {
        const DocumentOutcome outcome = overBudget(task);
        discardEngine();
        return outcome;
    }
    if (!call.engineGone())
        return failedWith(DocumentOutcome::Failed, call.text());
    DocumentOutcome outcome(DocumentOutcome::Stopped);
    switch (call.kill()) {
    case EngineWatchdog::StopRequest:
        // The user stopped the job; the document is simply not converted.
        break;
    case EngineWatchdog::TimeLimit:
        outcome = failedWith(DocumentOutcome::TimedOut, QStringLiteral("转换超时（%1 秒）：%2")
                                                             .arg(m_settings.docTimeoutSeconds)
                                                             .arg(task.source.shown()));
        break;
    case EngineWatchdog::Budget:
        outcome = overBudget(task);
        break;
    case EngineWatchdog::NotKilled: {
        bool rescued = false;
        if (rescueFormat != NoRescue && !task.output.name.isEmpty()) {
            rescued = m_engine->convertAlone(task.source.forEngine(), task.output.name, rescueFormat, codePage(),
                                             m_settings.docTimeoutSeconds * 1000, m_settings.stopRequested);
        }
        if (rescued) {
            // A PDF export has no message of its own.
            if (m_settings.newType != fileTpye::pdf)
                info(QStringLiteral("完成！"));
            outcome = written(DocumentOutcome::Rescued, task);
        } else if (stopRequested()) {
            // The converter was stopped, or never tried: a stop, not a failure.
            outcome = DocumentOutcome(DocumentOutcome::Stopped);
        } else {
            outcome = failedWith(DocumentOutcome::EngineDied, call.text());
        }
        break;
    }
    }
    discardEngine();
    return outcome;
}

void EngineWorker::discardEngine()
{
    m_engine.reset();
}

DocumentOutcome EngineWorker::processOneFile(const BatchBoard::Task &task)
{
    const QString &newFileName = task.output.name;
    if (newFileName.isEmpty()) {
        return refused(task.output);
    }
    const int fileFormat = m_target.fileFormat;
    const EngineCallResult opened = applyTimeLimit([&]() { m_engine->openForSaving(task.source.forEngine()); });
    if (!opened.ok())
        return documentFailed(opened, task, fileFormat);
    const EngineCallResult saved
        = applyTimeLimit([&]() { m_engine->saveActiveAs(newFileName, fileFormat, codePage()); });
    if (!saved.ok()) {
        const DocumentOutcome outcome = documentFailed(saved, task, fileFormat);
        // The file's one message is out; a document that cannot be closed
        // either is left to the engine's quit.
        if (!outcome.converted() && m_engine)
            closeDocument(OfficeEngine::ActiveDocument);
        return outcome;
    }
    // Saved: whatever the close does, the output is there and whole. A
    // close that fails has its message instead of "完成！".
    const DocumentOutcome outcome = written(DocumentOutcome::Converted, task);
    const EngineCallResult closed = applyTimeLimit([&]() { m_engine->closeActive(); });
    if (closed.kind() == EngineCallResult::Failed) {
        error(closed.text());
        return outcome;
    }
    if (closed.engineGone())
        discardEngine();
    info(QStringLiteral("完成！"));
    return outcome;
}

DocumentOutcome EngineWorker::processOnePDF(const BatchBoard::Task &task)
{
    const QString &newFileName = task.output.name;
    OfficeEngine::Document document = OfficeEngine::ActiveDocument;
    const EngineCallResult opened
        = applyTimeLimit([&]() { document = m_engine->openForExport(task.source.forEngine()); });
    if (!opened.ok()) {
        if (!opened.engineGone() || opened.engineKilled())
            return documentFailed(opened, task, NoRescue);
        // The name the export would have had, for the one-call converter;
        // a refused name has its message instead.
        if (newFileName.isEmpty()) {
            discardEngine();
            return refused(task.output);
        }
        return documentFailed(opened, task, OfficeEngine::PdfFormat);
    }
    // Every document is closed as soon as the job is done with it, so that
    // a batch of thousands does not keep them all in the engine's memory.
    // After a failure or a refused name the file has had its one message;
    // a document that cannot be closed then is left to the engine's quit.
    if (newFileName.isEmpty()) {
        const DocumentOutcome outcome = refused(task.output);
        closeDocument(document);
        return outcome;
    }
    const EngineCallResult exported = applyTimeLimit([&]() { m_engine->exportAsPdf(document, newFileName); });
    if (!exported.ok()) {
        const DocumentOutcome outcome = documentFailed(exported, task, OfficeEngine::PdfFormat);
        if (!outcome.converted() && m_engine)
            closeDocument(document);
        return outcome;
    }
    DocumentOutcome outcome = written(DocumentOutcome::Converted, task);
    outcome.fonts = m_engine->missingFonts();
    for (const FontSubstitution &font : std::as_const(outcome.fonts))
        warning(QStringLiteral("缺少字体 %1，以 %2 代替：%3").arg(font.font, font.substitute, task.source.shown()));
    // Exported before the engine went: the document is converted.
    const EngineCallResult closed = closeDocument(document);
    if (closed.kind() == EngineCallResult::Failed)
        error(closed.text());
    return outcome;
}

EngineCallResult EngineWorker::closeDocument(OfficeEngine::Document document)
{
    const EngineCallResult closed = applyTimeLimit([&]() { m_engine->closeWithoutSaving(document); });
    if (closed.engineGone())
        discardEngine();
    return closed;
}

void EngineWorker::quitEngine()
{
    if (!m_engine)
        return;
    const EngineCallResult quit = m_settings.newType == fileTpye::pdf
                                      ? applyTimeLimit([&]() { m_engine->quitWithoutSaving(); })
                                      : applyTimeLimit([&]() { m_engine->quit(); });
    // An engine killed at the limit or on a stop request has ended, which
    // is all a quit is for.
    if (!quit.ok() && !quit.engineKilled())
        m_board.addClosingMessage(BatchBoard::Message{true, quit.text()});
    // Ends the engine process in any case.
    m_engine.reset();
}
