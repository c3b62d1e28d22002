#include "EngineWorker.h"

#include "fileTpye.h"
#include "engine/OfficeEngineError.h"
#include "public/FsPath.h"
#include "public/Logger.h"
#include "public/PathText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <exception>

namespace {

int wordFileFormat(const QString &newType)
{
    if (newType == fileTpye::txt)
        return OfficeEngine::wdFormatEncodedText;
    if (newType == fileTpye::docx)
        return OfficeEngine::wdFormatXMLDocument;
    if (newType == fileTpye::doc)
        return OfficeEngine::wdFormatDocument97;
    return -1;
}

constexpr int MaxStarts = 3;

// An output's name as the file system has it, in the platform's own form:
// the export branch composes names in the "\" form the engine is handed.
QString writtenPath(const QString &name)
{
    return QDir::toNativeSeparators(fsPath(name));
}

} // namespace

EngineWorker::EngineWorker(BatchBoard &board, const Settings &settings, int number)
    : board(board)
    , settings(settings)
    , number(number)
{
}

EngineWorker::~EngineWorker()
{
    wait();
}

void EngineWorker::start()
{
    thread = std::thread([this]() { run(); });
}

void EngineWorker::wait()
{
    if (thread.joinable())
        thread.join();
}

void EngineWorker::info(const QString &text)
{
    report.messages << BatchBoard::Message{false, text};
}

void EngineWorker::error(const QString &text)
{
    report.messages << BatchBoard::Message{true, text};
}

void EngineWorker::warning(const QString &text)
{
    report.messages << BatchBoard::Message{false, text, true};
}

void EngineWorker::startEngine()
{
    engine = settings.engineFactory();
    if (!engine)
        throw OfficeEngineError(QStringLiteral("无法创建办公引擎"));
    engine->setStopRequested(settings.stopRequested);
    engine->setPdfOptions(settings.pdfOptions);
    engine->initialiseThread();
    if (settings.newType == fileTpye::pdf)
        engine->loadTypeLibrary();
    engine->start();
}

bool EngineWorker::tryStart(QString *failure)
{
    try {
        startEngine();
        return true;
    } catch (const OfficeEngineError &e) {
        engine.reset();
        *failure = e.text();
    } catch (const std::exception &e) {
        engine.reset();
        *failure = QString::fromLocal8Bit(e.what());
    }
    return false;
}

void EngineWorker::run()
{
    EngineWatchdog callWatchdog(settings.stopRequested);
    watchdog = &callWatchdog;
    QString failure;
    if (!tryStart(&failure)) {
        watchdog = nullptr;
        board.retire(false, failure);
        return;
    }
    BatchBoard::Task task;
    while (!stopRequested() && board.take(&task)) {
        report = BatchBoard::Report();
        const bool exists = QFileInfo::exists(fsPath(task.path));
        if (exists && !engine) {
            // The engine died on an earlier document: a new one, up to three
            // starts.
            for (int attempt = 0; attempt < MaxStarts && !engine && !stopRequested(); ++attempt) {
                if (tryStart(&failure))
                    logger.info(QStringLiteral("已启动新的办公引擎"));
            }
            if (!engine) {
                if (stopRequested()) {
                    report.outcome = DocumentOutcome(DocumentOutcome::Stopped);
                } else {
                    report.outcome = failedWith(DocumentOutcome::NotReached,
                                                QStringLiteral("办公引擎无法重新启动（%1），未转换：%2")
                                                    .arg(failure, PathText::display(task.path)));
                }
                board.finish(task.index, report);
                watchdog = nullptr;
                board.retire(true, stopRequested() ? QString() : failure);
                return;
            }
        }
        QElapsedTimer timer;
        timer.start();
        try {
            report.outcome = convert(task);
        } catch (const std::exception &e) {
            // Nothing but an engine failure is expected; whatever it is, the
            // document has its one message and the engine is let go.
            letEngineGo();
            report.outcome = failedWith(DocumentOutcome::Failed, QString::fromLocal8Bit(e.what()));
        }
        // A skipped document never reached the engine, but for a refused
        // name in the export branch, which opens the document first.
        const bool engineWorked = report.outcome.kind != DocumentOutcome::Skipped
                                  || (settings.newType == fileTpye::pdf && report.outcome.reason == DocumentOutcome::NameRefused);
        if (engineWorked) {
            report.outcome.engine = number;
            report.outcome.seconds = timer.nsecsElapsed() / 1e9;
        }
        board.finish(task.index, report);
    }
    quitEngine();
    watchdog = nullptr;
    board.retire(true);
}

DocumentOutcome EngineWorker::convert(const BatchBoard::Task &task)
{
    if (!QFileInfo::exists(fsPath(task.path)))
        return DocumentOutcome::skipped(DocumentOutcome::Missing);
    info(PathText::display(task.path));
    return settings.newType == fileTpye::pdf ? processOnePDF(task) : processOneFile(task);
}

void EngineWorker::guarded(const std::function<void()> &call)
{
    watchdog->arm(engine->processId(), settings.docTimeoutSeconds * 1000, engine->budgetCheck());
    try {
        call();
    } catch (const OfficeEngineError &e) {
        lastCallOutcome = watchdog->disarm();
        if (lastCallOutcome != EngineWatchdog::NotFired && !e.engineDied())
            throw OfficeEngineError(e.text(), true);
        throw;
    }
    lastCallOutcome = watchdog->disarm();
    // Killed just as it returned: the engine is gone all the same.
    if (lastCallOutcome != EngineWatchdog::NotFired)
        throw OfficeEngineError(QStringLiteral("办公引擎已被结束"), true);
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

DocumentOutcome EngineWorker::overBudget(const QString &filePath)
{
    return failedWith(DocumentOutcome::OverBudget, QStringLiteral("超出资源限制：%1").arg(PathText::display(filePath)));
}

DocumentOutcome EngineWorker::converted(const QString &newFileName)
{
    // The engine may have had to take another name: the one asked for
    // appeared while it worked.
    const QString written = engine ? engine->lastOutputName() : QString();
    return DocumentOutcome(DocumentOutcome::Converted, writtenPath(written.isEmpty() ? newFileName : written));
}

DocumentOutcome EngineWorker::documentFailed(const OfficeEngineError &error, const QString &filePath,
                                             const QString &enginePath, const QString &newFileName, int fileFormat)
{
    // Cut off at its budget, whether the engine died of it or not: a new
    // engine takes the next document, and the converter would be cut off
    // too.
    if (engine && engine->lastCallOverBudget()) {
        const DocumentOutcome outcome = overBudget(filePath);
        letEngineGo();
        return outcome;
    }
    if (!error.engineDied())
        return failedWith(DocumentOutcome::Failed, error.text());
    DocumentOutcome outcome(DocumentOutcome::Stopped);
    switch (lastCallOutcome) {
    case EngineWatchdog::Stopped:
        // The user stopped the job; the document is simply not converted.
        break;
    case EngineWatchdog::TimedOut:
        outcome = failedWith(DocumentOutcome::TimedOut, QStringLiteral("转换超时（%1 秒）：%2")
                                                             .arg(settings.docTimeoutSeconds)
                                                             .arg(PathText::display(filePath)));
        break;
    case EngineWatchdog::OverBudget:
        outcome = overBudget(filePath);
        break;
    case EngineWatchdog::NotFired: {
        bool rescued = false;
        if (fileFormat != NoRescue && !newFileName.isEmpty()) {
            const int codePage = fileFormat == OfficeEngine::wdFormatEncodedText ? settings.txtEncoding : 0;
            rescued = engine->convertAlone(enginePath, newFileName, fileFormat, codePage,
                                           settings.docTimeoutSeconds * 1000, settings.stopRequested);
        }
        if (rescued) {
            // A PDF export has no message of its own.
            if (settings.newType != fileTpye::pdf)
                info(QStringLiteral("完成！"));
            const QString written = engine->lastOutputName();
            outcome = DocumentOutcome(DocumentOutcome::Rescued, writtenPath(written.isEmpty() ? newFileName : written));
        } else if (stopRequested()) {
            // The converter was stopped, or never tried: a stop, not a failure.
            outcome = DocumentOutcome(DocumentOutcome::Stopped);
        } else {
            outcome = failedWith(DocumentOutcome::EngineDied, error.text());
        }
        break;
    }
    }
    letEngineGo();
    return outcome;
}

void EngineWorker::letEngineGo()
{
    // Destroyed on this thread, its process reaped and its files removed;
    // the next document that needs an engine starts a new one.
    lastCallOutcome = EngineWatchdog::NotFired;
    engine.reset();
}

DocumentOutcome EngineWorker::processOneFile(const BatchBoard::Task &task)
{
    const QString &newFileName = task.output.name;
    if (newFileName.isEmpty()) {
        return refused(task.output);
    }
    const QString &enginePath = task.enginePath;
    const int fileFormat = wordFileFormat(settings.newType);
    try {
        guarded([&]() { engine->openForSaving(enginePath); });
    } catch (const OfficeEngineError &e) {
        return documentFailed(e, task.path, enginePath, newFileName, fileFormat);
    }
    try {
        guarded([&]() {
            engine->saveActiveAs(newFileName, fileFormat, settings.newType == fileTpye::txt ? settings.txtEncoding : 0);
        });
    } catch (const OfficeEngineError &e) {
        const DocumentOutcome outcome = documentFailed(e, task.path, enginePath, newFileName, fileFormat);
        // The file's one message is out; a document that cannot be closed
        // either is left to the engine's quit.
        if (!outcome.converted() && engine)
            closeQuietly(OfficeEngine::ActiveDocument);
        return outcome;
    }
    // Saved: whatever the close does, the output is there and whole. A
    // close that fails has its message instead of "完成！".
    const DocumentOutcome outcome = converted(newFileName);
    try {
        guarded([&]() { engine->closeActive(); });
    } catch (const OfficeEngineError &e) {
        if (!e.engineDied()) {
            error(e.text());
            return outcome;
        }
        letEngineGo();
    }
    info(QStringLiteral("完成！"));
    return outcome;
}

DocumentOutcome EngineWorker::processOnePDF(const BatchBoard::Task &task)
{
    const QString &wordPath = task.enginePath;
    const QString &newFileName = task.output.name;
    OfficeEngine::Document document = OfficeEngine::ActiveDocument;
    try {
        guarded([&]() { document = engine->openForExport(wordPath); });
    } catch (const OfficeEngineError &e) {
        if (!e.engineDied() || lastCallOutcome != EngineWatchdog::NotFired)
            return documentFailed(e, task.path, wordPath, QString(), NoRescue);
        // The name the export would have had, for the one-call converter;
        // a refused name has its message instead.
        if (newFileName.isEmpty()) {
            letEngineGo();
            return refused(task.output);
        }
        return documentFailed(e, task.path, wordPath, newFileName, OfficeEngine::PdfFormat);
    }
    // Every document is closed as soon as the job is done with it, so that
    // a batch of thousands does not keep them all in the engine's memory.
    // After a failure or a refused name the file has had its one message;
    // a document that cannot be closed then is left to the engine's quit.
    if (newFileName.isEmpty()) {
        const DocumentOutcome outcome = refused(task.output);
        closeQuietly(document);
        return outcome;
    }
    try {
        guarded([&]() { engine->exportAsPdf(document, newFileName); });
    } catch (const OfficeEngineError &e) {
        const DocumentOutcome outcome = documentFailed(e, task.path, wordPath, newFileName, OfficeEngine::PdfFormat);
        if (!outcome.converted() && engine)
            closeQuietly(document);
        return outcome;
    }
    DocumentOutcome outcome = converted(newFileName);
    outcome.fonts = engine->missingFonts();
    for (const FontSubstitution &font : std::as_const(outcome.fonts)) {
        warning(QStringLiteral("缺少字体 %1，以 %2 代替：%3")
                    .arg(font.font, font.substitute, PathText::display(task.path)));
    }
    try {
        guarded([&]() { engine->closeWithoutSaving(document); });
    } catch (const OfficeEngineError &e) {
        // Exported before the engine went: the document is converted.
        if (e.engineDied())
            letEngineGo();
        else
            error(e.text());
    }
    return outcome;
}

void EngineWorker::closeQuietly(OfficeEngine::Document document)
{
    try {
        guarded([&]() { engine->closeWithoutSaving(document); });
    } catch (const OfficeEngineError &e) {
        // The document has had its message; an engine that went meanwhile
        // is replaced for the next one.
        if (e.engineDied())
            letEngineGo();
    }
}

void EngineWorker::quitEngine()
{
    if (!engine)
        return;
    try {
        if (settings.newType == fileTpye::pdf)
            guarded([&]() { engine->quitWithoutSaving(); });
        else
            guarded([&]() { engine->quit(); });
    } catch (const OfficeEngineError &e) {
        // An engine killed at the limit or on a stop request has ended, which
        // is all a quit is for.
        if (lastCallOutcome == EngineWatchdog::NotFired)
            board.addClosingMessage(BatchBoard::Message{true, e.text()});
    }
    lastCallOutcome = EngineWatchdog::NotFired;
    // Ends the engine process in any case.
    engine.reset();
}
