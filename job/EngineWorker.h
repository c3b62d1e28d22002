#pragma once

#include "BatchBoard.h"
#include "DocumentOutcome.h"
#include "EngineCallResult.h"
#include "engine/EngineWatchdog.h"
#include "engine/OfficeEngine.h"
#include "engine/OutputFormat.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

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
        // An engine whose resident memory, between two documents, is
        // above this is replaced before the next one; 0: never.
        qint64 replaceAboveBytes = 0;
    };

    // number: the worker's place among the job's engines, from 1.
    EngineWorker(BatchBoard &board, const Settings &settings, int number);
    EngineWorker(const EngineWorker &) = delete;
    EngineWorker &operator=(const EngineWorker &) = delete;
    // Waits for the worker's thread.
    ~EngineWorker();

    void start();
    void wait();

    // The message of a document no engine could be started for, after one
    // had been: `failure` is the last start's.
    static QString notRestartedMessage(const QString &failure, const DocumentPath &source);

    // Tests only: how the resident memory of an engine's process is read
    // (EngineSandbox::residentBytes by default; null restores it).
    static void setResidentBytesForTesting(std::function<qint64(qint64 pid)> residentBytes);

private:
    // Between documents: quits an engine that has grown past
    // replaceAboveBytes, so that no document pays for what the ones
    // before it left behind; the next document starts a new one.
    void replaceIfGrown();
    void run();
    // Creates and starts an engine; on a failure, none is kept and the
    // result says why.
    EngineCallResult startEngine();
    bool stopRequested() const { return m_settings.stopRequested && m_settings.stopRequested(); }
    // The code page the target's engine calls are given: the job's for a
    // text, 0 otherwise.
    int codePage() const;
    DocumentOutcome convert(const BatchBoard::Task &task);
    DocumentOutcome processOneFile(const BatchBoard::Task &task);
    DocumentOutcome processOnePDF(const BatchBoard::Task &task);
    // Runs one engine call under the time limit; the engine's failure
    // becomes the result's.
    EngineCallResult applyTimeLimit(const std::function<void()> &call);
    // The outcome of a document whose engine call failed, after its one
    // message. An engine that is gone is discarded; first, when it died on
    // its own and rescueFormat is not NoRescue, the document gets one try
    // with the office's one-call converter.
    static constexpr int NoRescue = -2;
    DocumentOutcome documentFailed(const EngineCallResult &call, const BatchBoard::Task &task, int rescueFormat);
    // A document written whole, at the name its engine took.
    DocumentOutcome written(DocumentOutcome::Kind kind, const BatchBoard::Task &task) const;
    // A document whose engine went over its budget, after its message.
    DocumentOutcome overBudget(const BatchBoard::Task &task);
    DocumentOutcome failedWith(DocumentOutcome::Kind kind, const QString &text);
    // A document the output-name rule refused, after its message.
    DocumentOutcome refused(const OutputName &output);
    // Closes a document without saving; an engine that goes meanwhile is
    // discarded.
    EngineCallResult closeDocument(OfficeEngine::Document document);
    // Destroys the engine on this thread, its process reaped and its files
    // removed; the next document that needs an engine starts a new one.
    void discardEngine();
    void quitEngine();

    void info(const QString &text);
    void error(const QString &text);
    void warning(const QString &text);

    BatchBoard &m_board;
    const Settings m_settings;
    // What the job's type word asks of the engine.
    const OutputFormat::Target m_target;
    const int m_number;
    std::thread m_thread;
    // Live only while run() runs, on the worker's thread.
    EngineWatchdog *m_watchdog = nullptr;
    std::unique_ptr<OfficeEngine> m_engine;
    BatchBoard::Report m_report;
};
