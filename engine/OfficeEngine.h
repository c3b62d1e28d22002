#pragma once

#include "FontSubstitution.h"
#include "PdfOptions.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

// The operations through which a conversion job drives an office engine.
// They follow Word's automation object model one to one, so that a Word
// engine is a thin layer and every other engine imitates Word: the engine
// has one active document (the one last opened for saving), documents
// opened for export are handed back as handles, and paths are passed exactly
// as the job composes them (the engine makes them usable for the file
// system).
//
// Every operation reports a failure by throwing OfficeEngineError with a
// text meant for the user; an engine that died says so in the error (see
// OfficeEngineError::engineDied). An engine object is created, used and
// destroyed on one thread; only its process may be killed from another
// (see processId).
class OfficeEngine
{
public:
    // Word's file format numbers accepted by saveActiveAs.
    enum FileFormat {
        wdFormatDocument97 = 0,
        wdFormatEncodedText = 7,
        wdFormatXMLDocument = 12,
    };

    // A document opened for export. ActiveDocument stands for the active
    // document wherever a handle is expected.
    using Document = int;
    static constexpr Document ActiveDocument = -1;

    OfficeEngine() = default;
    OfficeEngine(const OfficeEngine &) = delete;
    OfficeEngine &operator=(const OfficeEngine &) = delete;
    // Ends an engine that was started and not told to quit.
    virtual ~OfficeEngine() = default;

    // Prepares the calling thread; the first call on a new engine.
    virtual void initialiseThread() = 0;
    // Loads the engine's type information. start() does it when it has not
    // been done.
    virtual void loadTypeLibrary() = 0;
    virtual void start() = 0;

    // Opens a document; it becomes the active document.
    virtual void openForSaving(const QString &path) = 0;
    // Opens a document read-only for export.
    virtual Document openForExport(const QString &path) = 0;

    // Writes the active document to fileName in a Word file format; the
    // code page counts for wdFormatEncodedText only.
    virtual void saveActiveAs(const QString &fileName, int fileFormat, int codePage) = 0;
    // Closes the active document (after a save it has no changes).
    virtual void closeActive() = 0;

    // Writes the document as PDF with bookmarks made from its headings, and
    // with its markup, tags and PDF/A level as setPdfOptions said.
    virtual void exportAsPdf(Document document, const QString &fileName) = 0;
    // What exportAsPdf, and convertAlone to PDF, write beyond the pages;
    // given before start().
    virtual void setPdfOptions(const PdfOptions &options) = 0;
    // Closes a document, or the active one, discarding any change.
    virtual void closeWithoutSaving(Document document) = 0;

    // Ends the engine. Whatever happens, the engine has ended when these
    // return or throw; the text of a failure tells what went wrong on the
    // way.
    virtual void quit() = 0;
    virtual void quitWithoutSaving() = 0;

    // The engine's process while it runs, 0 when there is none. A call that
    // overruns its time limit is ended by killing this process from another
    // thread; the call then fails with engineDied.
    virtual qint64 processId() const { return 0; }

    // Asked, from the call watchdog's thread, while a call runs: whether
    // the engine has gone over its resource budget, which ends it as a
    // time-out does. Thread-safe; none by default.
    virtual std::function<bool()> budgetCheck() const { return nullptr; }
    // After a call failed: whether it failed because the engine went over
    // its budget (a file it wrote reached its size limit), whether the
    // engine died of it or not.
    virtual bool lastCallOverBudget() const { return false; }

    // Polled while the engine starts, from the thread that starts it: a
    // start that would wait for a slow or frozen engine gives up as soon as
    // it says so, ending what it launched. By default nothing is polled.
    virtual void setStopRequested(std::function<bool()> stopRequested) { Q_UNUSED(stopRequested) }

    // The name the last save, export or convertAlone was written under when
    // it is not the one asked for: something appeared at that name while
    // the engine worked, and the output took the name "_new" instead. Empty
    // when the output took the name asked for.
    virtual QString lastOutputName() const { return QString(); }

    // After an exportAsPdf that succeeded: the fonts the document names
    // that the machine lacks, each once with what its PDF shows in its
    // place. None by default.
    virtual QVector<FontSubstitution> missingFonts() const { return {}; }

    // Converts one document without this engine, by one run of the office's
    // own command-line converter in a process and profile of its own: the
    // last resort for a document that takes the engine down while the
    // converter copes with it. fileFormat is a saveActiveAs format or
    // PdfFormat. The converter is killed after timeoutMs, or as soon as
    // stopRequested() says so. True only when fileName is there, not empty.
    // The engine itself need not be running; by default there is no such
    // converter.
    static constexpr int PdfFormat = -1;
    virtual bool convertAlone(const QString &path, const QString &fileName, int fileFormat, int codePage,
                              int timeoutMs, const std::function<bool()> &stopRequested)
    {
        Q_UNUSED(path)
        Q_UNUSED(fileName)
        Q_UNUSED(fileFormat)
        Q_UNUSED(codePage)
        Q_UNUSED(timeoutMs)
        Q_UNUSED(stopRequested)
        return false;
    }
};

// Creates a new engine, not started yet.
using OfficeEngineFactory = std::function<std::unique_ptr<OfficeEngine>()>;
