#pragma once

#include "FontSubstitution.h"
#include "LibreOfficeConverter.h"
#include "LibreOfficeProcess.h"
#include "OfficeEngine.h"
#include "OutputFormat.h"
#include "OutputOrigin.h"
#include "PdfOptions.h"
#include "UnoGlue.h"

#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QHash>
#include <QString>
#include <QVector>

#include <functional>

// One LibreOffice engine and the documents it holds, driven over UNO: the
// work behind each call of LibreOfficeEngine. Every call throws
// OfficeEngineError with a text for the user; one that finds the engine dead
// says so (OfficeEngineError::engineDied).
class LibreOfficeSession
{
public:
    using Document = OfficeEngine::Document;
    static constexpr Document ActiveDocument = OfficeEngine::ActiveDocument;

    explicit LibreOfficeSession(const QString &programDir);
    LibreOfficeSession(const LibreOfficeSession &) = delete;
    LibreOfficeSession &operator=(const LibreOfficeSession &) = delete;
    // Ends the engine as forget() does, silently.
    ~LibreOfficeSession();

    // The local UNO context of the program folder's type libraries.
    void loadTypeLibrary();
    // Launches the engine and connects to it; a first start on a new
    // profile is launched again. A stop request ends the wait.
    void start();

    // Loads a document hidden and read-only, after the checks of
    // DocumentChecks; the first makes it the active document. A document
    // opened for saving, but after a save that needed the layout, is not
    // laid out unless its save needs it (LayoutHold).
    void openForSaving(const QString &path);
    Document openForExport(const QString &path);
    // Writes the document (or the active one) in `format` to fileName, by
    // way of the engine's private folder and SafeOutput.
    void save(Document document, const QString &fileName, const OutputFormat &format);
    // save() as PDF with the options of setPdfOptions, then the fonts the
    // document lacks.
    void exportAsPdf(Document document, const QString &fileName);
    void close(Document document);
    // Ends the engine; throws the text of what went wrong on the way, once
    // it has ended.
    void quit();

    void setPdfOptions(const PdfOptions &options) { m_pdfOptions = options; }
    PdfOptions pdfOptions() const { return m_pdfOptions; }
    void setStopRequested(std::function<bool()> stopRequested);
    // See LibreOfficeEngine.
    void setDeathGraceMs(int ms) { m_deathGraceMs = ms; }
    void setRefuseLoadsForTesting(bool refuse) { m_refuseLoadsForTesting = refuse; }

    // See OfficeEngine.
    qint64 processId() const { return m_process.processId(); }
    std::function<bool()> budgetCheck() const;
    bool lastCallOverBudget() const;
    QString lastOutputName() const { return m_lastOutput; }
    QVector<FontSubstitution> missingFonts() const { return m_missingFonts; }

    // One run of LibreOfficeConverter, with the import filter the engine
    // read the document with when it was the last one it loaded.
    LibreOfficeConverter::Result convertAlone(const QString &path, const QString &fileName, const OutputFormat &format,
                                              int timeoutMs, const std::function<bool()> &stopRequested);

private:
    void connect();
    void callStarts();
    void requireRunning(const QString &subject);
    // Whether the engine runs and its bridge answers.
    bool engineAnswers();
    // connectionLost: the failure may have come from the UNO connection
    // rather than from the engine's work (a css::uno::RuntimeException), as
    // when the engine is dying; the call says so unless the engine still
    // answers.
    [[noreturn]] void fail(const QString &text, const QString &subject, bool connectionLost = false);
    Document load(const QString &path, bool holdLayout);
    Document resolve(Document document) const;
    QString privateWriteFailure(const QString &otherwise) const;
    QString shutDown();
    // Lets go of the engine and of every document, whatever state they are
    // in: the engine is killed if it still runs, its files removed.
    void forget();

    QString m_programDir;
    LibreOfficeProcess m_process;
    Reference<css::uno::XComponentContext> m_localContext;
    Reference<css::frame::XDesktop2> m_desktop;
    QHash<Document, Reference<css::lang::XComponent>> m_documents;
    QHash<Document, QString> m_documentPaths;
    // What the engine had written when the current call started.
    qint64 m_writtenAtCallStart = 0;
    // Each document as it was when it was opened: what its outputs record.
    QHash<Document, OutputOrigin::Document> m_documentOrigins;
    // The copy a confined engine reads each document from.
    QHash<Document, QString> m_documentCopies;
    // The documents whose layout is held, each by its model (LayoutHold).
    QHash<Document, Reference<css::frame::XModel>> m_heldLayouts;
    // Whether the last save, if any, was a text export of the fields as
    // loaded, which needs no layout: the next document opened for saving is
    // held.
    bool m_holdNextLayout = true;
    // The filter the last document was loaded with: the one-call converter
    // takes the same for it.
    QString m_lastLoadPath;
    QString m_lastLoadFilter;
    Reference<css::uno::XComponentContext> m_remoteContext;
    // Tells of each view made; null when the engine has none to tell.
    Reference<css::document::XDocumentEventBroadcaster> m_events;
    Document m_active = ActiveDocument;
    Document m_nextHandle = 1;
    // Names the engine's outputs in the private folder.
    quint64 m_storeCount = 0;
    bool m_started = false;
    std::function<bool()> m_stopRequested;
    // See OfficeEngine::lastOutputName.
    QString m_lastOutput;
    // See OfficeEngine::missingFonts.
    QVector<FontSubstitution> m_missingFonts;
    PdfOptions m_pdfOptions;
    // See LibreOfficeEngine::setDeathGraceMs.
    int m_deathGraceMs = 3000;
    bool m_refuseLoadsForTesting = false;
};
