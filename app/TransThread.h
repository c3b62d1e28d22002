#pragma once

#include "DocumentOutcome.h"
#include "engine/EngineWatchdog.h"
#include "engine/OfficeEngine.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>


// The conversion job: converts every document of a list, one after another
// on a thread of its own, with one office engine started for the whole list,
// into the target type word (see fileTpye) beside its source. It reports
// progress on infoSignal and failures on errorSignal, and what became of
// each path on documentFinished; a failing file never stops the job.
//
// Every engine call for a document has a time limit (setDocTimeout). An
// engine that dies during a document, or is killed at the limit, costs that
// document alone: the document gets one message (or, when the engine died
// on it, one more try with the office's own one-call converter), and a new
// engine is started for the next one. When three starts in a row fail, each
// remaining document gets one message and the job ends.
//
// A job is created without a parent, started once and not started again.
// requestInterruption() makes it stop before its next file, or within a
// moment during a call that blocks or an engine's start (the engine is
// killed); it then ends its engine as usual.
class OfficeEngineError;

class TransThread : public QThread
{
    Q_OBJECT

public:
    // engineFactory chooses the office engine; by default LibreOffice.
    TransThread(const QStringList &filePathList, const QString &newType, int txtEncoding,
                OfficeEngineFactory engineFactory = OfficeEngineFactory());
    ~TransThread() override;

    static constexpr int DefaultDocTimeout = 120;
    // The time limit, in seconds, of each engine call for a document
    // (open, save, export, close) and of the engine's quit. Set it before
    // start(); values below 1 are ignored.
    void setDocTimeout(int seconds);

    // The output file name for `filePath` converted to `newType`: beside the
    // source, the stem with the type word as extension, or with "_new"
    // added to the stem when that name is taken. Empty (after a message on
    // errorSignal) when the file is to be skipped.
    QString getNewFileName(const QString &newType, const QString &filePath);

signals:
    void errorSignal(const QString &text);
    void infoSignal(const QString &text);
    // Once with done 0 at the start, then after each path of the list that
    // the job came to, whatever became of it (skipped, converted, failed).
    void progressSignal(int done, int total);
    // Once for every path of the list, in the list's order, those the job
    // never came to included (a stop, no engine): index is the path's place
    // in the list.
    void documentFinished(int index, const DocumentOutcome &outcome);

protected:
    void run() override;

private:
    // Creates and starts an engine for the target; throws OfficeEngineError.
    void startEngine();
    // The started engine, or nothing after the failure's message.
    OfficeEngine *createDealer();
    DocumentOutcome processOneFile(OfficeEngine *dealer, const QString &newType, const QString &filePath);
    // False when the engine could not be started: the run ends there.
    bool transToPdf();
    DocumentOutcome processOnePDF(OfficeEngine *wOp, const QString &filePath);
    // Converts the path at `index` with `process` when an engine is there
    // for it; false when the run ends before it.
    bool convertAt(int index, const std::function<DocumentOutcome(const QString &)> &process);
    // The paths from `index` on, which the job will not come to.
    void finishRest(int index, DocumentOutcome::Kind kind);
    void quitEngine(void (OfficeEngine::*quit)());
    // A started engine for the next document, replacing one that died: up to
    // three starts. False when none would start; every document from
    // `index` on that exists has then had its message.
    bool ensureEngine(int index);
    // Whether a failure to start an engine came from a stop request.
    bool startStopped() const;
    // Runs one engine call under the time limit. A call that was cut off
    // throws OfficeEngineError with engineDied set.
    void guarded(const std::function<void()> &call);
    // The one message of a document whose engine call failed. An engine that
    // died is let go; first, when it died on its own and fileFormat is not
    // NoRescue, the document gets one try with the office's one-call
    // converter. True when that try converted it.
    static constexpr int NoRescue = -2;
    DocumentOutcome documentFailed(const OfficeEngineError &error, const QString &filePath, const QString &enginePath,
                                   const QString &newFileName, int fileFormat);
    // A document written whole at newFileName, or where the engine says.
    DocumentOutcome converted(const QString &newFileName);
    DocumentOutcome failedWith(DocumentOutcome::Kind kind, const QString &text);
    void closeQuietly(OfficeEngine::Document document);
    void letEngineGo();
    QString newFileName(const QString &newType, const QString &filePath, DocumentOutcome::SkipReason *refused);

    const QStringList filePathList;
    const QString newType;
    const int txtEncoding;
    const OfficeEngineFactory engineFactory;
    int docTimeoutSeconds = DefaultDocTimeout;
    // Both live only while run() runs, on the job's thread.
    EngineWatchdog *watchdog = nullptr;
    EngineWatchdog::Outcome lastCallOutcome = EngineWatchdog::NotFired;
    std::unique_ptr<OfficeEngine> engine;
    // The next path of the list that has no outcome yet.
    int nextOutcome = 0;
};
