#include "TransThread.h"

#include "fileTpye.h"
#include "engine/DefaultOfficeEngine.h"
#include "engine/OfficeEngineError.h"
#include "public/FsPath.h"
#include "public/Logger.h"
#include "public/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace {

// The form of a path that the engine is handed, as Word wants it.
QString backslashForm(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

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

} // namespace

TransThread::TransThread(const QStringList &filePathList, const QString &newType, int txtEncoding,
                         OfficeEngineFactory engineFactory)
    : filePathList(filePathList)
    , newType(newType)
    , txtEncoding(txtEncoding)
    , engineFactory(engineFactory ? std::move(engineFactory) : defaultOfficeEngineFactory())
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

void TransThread::run()
{
    emit infoSignal(QStringLiteral("开始转换"));
    emit progressSignal(0, filePathList.size());
    EngineWatchdog callWatchdog([this]() { return isInterruptionRequested(); });
    watchdog = &callWatchdog;
    try {
        // A start cut short by a stop ends the run as a stop does.
        if (newType == fileTpye::pdf) {
            if (transToPdf() || startStopped())
                emit infoSignal(QStringLiteral("All done！"));
        } else if (!createDealer()) {
            if (startStopped())
                emit infoSignal(QStringLiteral("All done！"));
        } else {
            for (int i = 0; i < filePathList.size(); ++i) {
                const auto process = [this](const QString &filePath) {
                    return processOneFile(engine.get(), newType, filePath);
                };
                if (!convertAt(i, process))
                    break;
            }
            quitEngine(&OfficeEngine::quit);
            emit infoSignal(QStringLiteral("All done！"));
        }
    } catch (const std::exception &e) {
        // Nothing but an engine failure is expected here; whatever it is,
        // it must not leave run() and the engine must end.
        engine.reset();
        emit errorSignal(QString::fromLocal8Bit(e.what()));
    }
    finishRest(nextOutcome, isInterruptionRequested() ? DocumentOutcome::Stopped : DocumentOutcome::NotReached);
    watchdog = nullptr;
}

bool TransThread::convertAt(int index, const std::function<DocumentOutcome(const QString &)> &process)
{
    if (isInterruptionRequested()) {
        finishRest(index, DocumentOutcome::Stopped);
        return false;
    }
    if (!ensureEngine(index))
        return false;
    const DocumentOutcome outcome = process(filePathList.at(index));
    nextOutcome = index + 1;
    emit documentFinished(index, outcome);
    emit progressSignal(index + 1, filePathList.size());
    return true;
}

void TransThread::finishRest(int index, DocumentOutcome::Kind kind)
{
    for (int i = index; i < filePathList.size(); ++i)
        emit documentFinished(i, DocumentOutcome(kind));
    nextOutcome = qMax(nextOutcome, int(filePathList.size()));
}

void TransThread::startEngine()
{
    engine = engineFactory();
    if (!engine)
        throw OfficeEngineError(QStringLiteral("无法创建办公引擎"));
    engine->setStopRequested([this]() { return isInterruptionRequested(); });
    engine->initialiseThread();
    if (newType == fileTpye::pdf)
        engine->loadTypeLibrary();
    engine->start();
}

bool TransThread::startStopped() const
{
    return isInterruptionRequested();
}

OfficeEngine *TransThread::createDealer()
{
    try {
        startEngine();
        return engine.get();
    } catch (const OfficeEngineError &e) {
        engine.reset();
        // A start cut short by a stop is no failure: nothing was tried.
        if (!startStopped())
            emit errorSignal(e.text());
        return nullptr;
    }
}

bool TransThread::ensureEngine(int index)
{
    if (engine || !QFileInfo::exists(fsPath(filePathList.at(index))))
        return true;
    QString failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (isInterruptionRequested()) {
            finishRest(index, DocumentOutcome::Stopped);
            return false;
        }
        try {
            startEngine();
            logger.info(QStringLiteral("已启动新的办公引擎"));
            return true;
        } catch (const OfficeEngineError &e) {
            engine.reset();
            failure = e.text();
        }
    }
    if (startStopped()) {
        finishRest(index, DocumentOutcome::Stopped);
        return false;
    }
    for (int i = index; i < filePathList.size(); ++i) {
        const QString &filePath = filePathList.at(i);
        DocumentOutcome outcome(DocumentOutcome::NotReached);
        if (QFileInfo::exists(fsPath(filePath))) {
            outcome.message = QStringLiteral("办公引擎无法重新启动（%1），未转换：%2").arg(failure, PathText::display(filePath));
            emit errorSignal(outcome.message);
        } else {
            outcome = DocumentOutcome::skipped(DocumentOutcome::Missing);
        }
        nextOutcome = i + 1;
        emit documentFinished(i, outcome);
        emit progressSignal(i + 1, filePathList.size());
    }
    return false;
}

void TransThread::guarded(const std::function<void()> &call)
{
    watchdog->arm(engine->processId(), docTimeoutSeconds * 1000);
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

DocumentOutcome TransThread::failedWith(DocumentOutcome::Kind kind, const QString &text)
{
    emit errorSignal(text);
    return DocumentOutcome::withMessage(kind, text);
}

DocumentOutcome TransThread::converted(const QString &newFileName)
{
    // The engine may have had to take another name: the one asked for
    // appeared while it worked.
    const QString written = engine ? engine->lastOutputName() : QString();
    return DocumentOutcome(DocumentOutcome::Converted, written.isEmpty() ? newFileName : written);
}

DocumentOutcome TransThread::documentFailed(const OfficeEngineError &error, const QString &filePath,
                                            const QString &enginePath, const QString &newFileName, int fileFormat)
{
    if (!error.engineDied())
        return failedWith(DocumentOutcome::Failed, error.text());
    DocumentOutcome outcome(DocumentOutcome::Stopped);
    switch (lastCallOutcome) {
    case EngineWatchdog::Stopped:
        // The user stopped the job; the document is simply not converted.
        break;
    case EngineWatchdog::TimedOut:
        outcome = failedWith(DocumentOutcome::TimedOut, QStringLiteral("转换超时（%1 秒）：%2")
                                                             .arg(docTimeoutSeconds)
                                                             .arg(PathText::display(filePath)));
        break;
    case EngineWatchdog::NotFired: {
        bool rescued = false;
        if (fileFormat != NoRescue && !newFileName.isEmpty()) {
            rescued = engine->convertAlone(enginePath, newFileName, fileFormat,
                                           fileFormat == OfficeEngine::wdFormatEncodedText ? txtEncoding : 0,
                                           docTimeoutSeconds * 1000, [this]() { return isInterruptionRequested(); });
        }
        if (rescued) {
            if (newType != fileTpye::pdf)
                emit infoSignal(QStringLiteral("完成！"));
            outcome = DocumentOutcome(DocumentOutcome::Rescued, newFileName);
        } else if (isInterruptionRequested()) {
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

void TransThread::letEngineGo()
{
    // Destroyed on this thread, its process reaped and its files removed;
    // the next document that needs an engine starts a new one.
    lastCallOutcome = EngineWatchdog::NotFired;
    engine.reset();
}

DocumentOutcome TransThread::processOneFile(OfficeEngine *dealer, const QString &newType, const QString &filePath)
{
    if (!QFileInfo::exists(fsPath(filePath)))
        return DocumentOutcome::skipped(DocumentOutcome::Missing);
    emit infoSignal(PathText::display(filePath));
    DocumentOutcome::SkipReason refused = DocumentOutcome::NoReason;
    const QString newFileName = this->newFileName(newType, filePath, &refused);
    if (newFileName.isEmpty())
        return DocumentOutcome::skipped(refused);
    const QString enginePath = backslashForm(filePath);
    const int fileFormat = wordFileFormat(newType);
    try {
        guarded([&]() { dealer->openForSaving(enginePath); });
    } catch (const OfficeEngineError &e) {
        return documentFailed(e, filePath, enginePath, newFileName, fileFormat);
    }
    try {
        guarded([&]() { dealer->saveActiveAs(newFileName, fileFormat, newType == fileTpye::txt ? txtEncoding : 0); });
    } catch (const OfficeEngineError &e) {
        const DocumentOutcome outcome = documentFailed(e, filePath, enginePath, newFileName, fileFormat);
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
        guarded([&]() { dealer->closeActive(); });
    } catch (const OfficeEngineError &e) {
        if (!e.engineDied()) {
            emit errorSignal(e.text());
            return outcome;
        }
        letEngineGo();
    }
    emit infoSignal(QStringLiteral("完成！"));
    return outcome;
}

bool TransThread::transToPdf()
{
    if (!createDealer())
        return false;
    for (int i = 0; i < filePathList.size(); ++i) {
        const auto process = [this](const QString &filePath) { return processOnePDF(engine.get(), filePath); };
        if (!convertAt(i, process))
            break;
    }
    quitEngine(&OfficeEngine::quitWithoutSaving);
    return true;
}

DocumentOutcome TransThread::processOnePDF(OfficeEngine *wOp, const QString &filePath)
{
    if (!QFileInfo::exists(fsPath(filePath)))
        return DocumentOutcome::skipped(DocumentOutcome::Missing);
    emit infoSignal(PathText::display(filePath));
    const QString wordPath = backslashForm(filePath);
    OfficeEngine::Document document = OfficeEngine::ActiveDocument;
    DocumentOutcome::SkipReason refused = DocumentOutcome::NoReason;
    try {
        guarded([&]() { document = wOp->openForExport(wordPath); });
    } catch (const OfficeEngineError &e) {
        if (!e.engineDied() || lastCallOutcome != EngineWatchdog::NotFired)
            return documentFailed(e, filePath, wordPath, QString(), NoRescue);
        // The name the export would have had, for the one-call converter;
        // a refused name has had its message instead.
        const QString newFileName = this->newFileName(fileTpye::pdf, wordPath, &refused);
        if (newFileName.isEmpty()) {
            letEngineGo();
            return DocumentOutcome::skipped(refused);
        }
        return documentFailed(e, filePath, wordPath, newFileName, OfficeEngine::PdfFormat);
    }
    // Every document is closed as soon as the job is done with it, so that
    // a batch of thousands does not keep them all in the engine's memory.
    // After a failure or a refused name the file has had its one message;
    // a document that cannot be closed then is left to the engine's quit.
    const QString newFileName = this->newFileName(fileTpye::pdf, wordPath, &refused);
    if (newFileName.isEmpty()) {
        closeQuietly(document);
        return DocumentOutcome::skipped(refused);
    }
    try {
        guarded([&]() { wOp->exportAsPdf(document, newFileName); });
    } catch (const OfficeEngineError &e) {
        const DocumentOutcome outcome = documentFailed(e, filePath, wordPath, newFileName, OfficeEngine::PdfFormat);
        if (!outcome.converted() && engine)
            closeQuietly(document);
        return outcome;
    }
    const DocumentOutcome outcome = converted(newFileName);
    try {
        guarded([&]() { wOp->closeWithoutSaving(document); });
    } catch (const OfficeEngineError &e) {
        // Exported before the engine went: the document is converted.
        if (e.engineDied())
            letEngineGo();
        else
            emit errorSignal(e.text());
    }
    return outcome;
}

void TransThread::closeQuietly(OfficeEngine::Document document)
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

void TransThread::quitEngine(void (OfficeEngine::*quit)())
{
    if (!engine)
        return;
    try {
        guarded([&]() { (engine.get()->*quit)(); });
    } catch (const OfficeEngineError &e) {
        // An engine killed at the limit or on a stop request has ended, which
        // is all a quit is for.
        if (lastCallOutcome == EngineWatchdog::NotFired)
            emit errorSignal(e.text());
    }
    lastCallOutcome = EngineWatchdog::NotFired;
    // Ends the engine process in any case.
    engine.reset();
}

QString TransThread::getNewFileName(const QString &newType, const QString &filePath)
{
    return newFileName(newType, filePath, nullptr);
}

QString TransThread::newFileName(const QString &newType, const QString &filePath, DocumentOutcome::SkipReason *refused)
{
    const QString baseName = filePath.mid(PathText::lastSeparator(filePath) + 1);
    QString dir = PathText::parentText(filePath);
    const bool hasFolder = !dir.isNull();
    // A drive root keeps its separator: "C:\a.doc" gives "C:\/a.txt".
    if (dir.size() == 2 && dir.at(0).isLetter() && dir.at(1) == QLatin1Char(':'))
        dir = filePath.left(3);

    const int dot = baseName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        emit errorSignal(QStringLiteral("文件名没有扩展名:") + PathText::display(filePath));
        if (refused)
            *refused = DocumentOutcome::NameRefused;
        return QString();
    }
    const QString fileName = baseName.left(dot);
    const QString suffix = baseName.mid(dot + 1);
    if (newType == suffix) {
        emit errorSignal(QStringLiteral("类型相同"));
        if (refused)
            *refused = DocumentOutcome::SameType;
        return QString();
    }

    // A path without any folder part is relative: its output goes beside it
    // in the working folder, not into the root folder.
    const auto compose = [&](const QString &stem) {
        const QString name = stem + QLatin1Char('.') + newType;
        return hasFolder ? dir + QLatin1Char('/') + name : name;
    };
    const QString candidate = compose(fileName);
    // A link whose target is gone takes the name all the same: writing
    // through it would make a file wherever it points.
    const QFileInfo taken(fsPath(candidate));
    if (taken.exists() || taken.isSymLink())
        return compose(fileName + QStringLiteral("_new"));
    return candidate;
}
