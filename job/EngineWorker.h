#pragma once

#include "BatchBoard.h"
#include "DocumentOutcome.h"
#include "engine/EngineWatchdog.h"
#include "engine/OfficeEngine.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

class OfficeEngineError;

// One office engine of a job, on a thread of its own: it starts its engine,
// then converts the documents the board hands it, one at a time, until the
// list is done or the job is stopped, and quits the engine. Every engine
// call has a time limit; an engine that dies or is killed at the limit
// costs that document alone (with one more try by the office's one-call
// converter when it died on its own), and a new engine is started for the
// next document. When three starts in a row fail, the worker takes no more
// documents.
//
// Each document's messages go into its report, not out: the job passes
// them on in the list's order.
class EngineWorker
{
public:
    struct Settings
    {
        QString newType;
        int txtEncoding = 65001;
        PdfOptions pdfOptions;
        int docTimeoutSeconds = 120;
        OfficeEngineFactory engineFactory;
        // Thread-safe; polled from the worker's and its watchdog's threads.
        std::function<bool()> stopRequested;
    };

    // number: the worker's place among the job's engines, from 1.
    EngineWorker(BatchBoard &board, const Settings &settings, int number);
    EngineWorker(const EngineWorker &) = delete;
    EngineWorker &operator=(const EngineWorker &) = delete;
    // Waits for the worker's thread.
    ~EngineWorker();

    void start();
    void wait();

private:
    void run();
    // Creates and starts an engine; throws OfficeEngineError.
    void startEngine();
    // One try; false with the failure's text.
    bool tryStart(QString *failure);
    bool stopRequested() const { return settings.stopRequested && settings.stopRequested(); }
    DocumentOutcome convert(const BatchBoard::Task &task);
    DocumentOutcome processOneFile(const BatchBoard::Task &task);
    DocumentOutcome processOnePDF(const BatchBoard::Task &task);
    // Runs one engine call under the time limit. A call that was cut off
    // throws OfficeEngineError with engineDied set.
    void guarded(const std::function<void()> &call);
    // The outcome of a document whose engine call failed, after its one
    // message. An engine that died is let go; first, when it died on its
    // own and fileFormat is not NoRescue, the document gets one try with
    // the office's one-call converter.
    static constexpr int NoRescue = -2;
    DocumentOutcome documentFailed(const OfficeEngineError &error, const QString &filePath, const QString &enginePath,
                                   const QString &newFileName, int fileFormat);
    DocumentOutcome converted(const QString &newFileName);
    // A document whose engine went over its budget, after its message.
    DocumentOutcome overBudget(const QString &filePath);
    DocumentOutcome failedWith(DocumentOutcome::Kind kind, const QString &text);
    // A document the output-name rule refused, after its message.
    DocumentOutcome refused(const OutputName &output);
    void closeQuietly(OfficeEngine::Document document);
    void letEngineGo();
    void quitEngine();

    void info(const QString &text);
    void error(const QString &text);
    void warning(const QString &text);

    BatchBoard &board;
    const Settings settings;
    const int number;
    std::thread thread;
    // Live only while run() runs, on the worker's thread.
    EngineWatchdog *watchdog = nullptr;
    EngineWatchdog::Outcome lastCallOutcome = EngineWatchdog::NotFired;
    std::unique_ptr<OfficeEngine> engine;
    BatchBoard::Report report;
};
