#pragma once

#include "OfficeEngine.h"

#include <QString>

#include <memory>

class LibreOfficeSession;

// The office engine on LibreOffice through its C++ UNO API: a private
// headless soffice.bin per engine (LibreOfficeProcess), reached over a UNO
// pipe, each call made by the engine's LibreOfficeSession. Documents are
// always loaded hidden and read-only (storing to another file needs no write
// access, and no lock file appears beside the user's document), with macros
// never run, links never updated, and every question the engine would ask (a
// password, a repair) answered with "abort".
//
// Word's formats map to LibreOffice's filters: 7 to "Text (encoded)" in the
// character set of the code page, 12 to "MS Word 2007 XML", 0 to
// "MS Word 97"; PDF to "writer_pdf_Export" with bookmarks from headings and
// the comments, tags and PDF/A level of setPdfOptions.
class LibreOfficeEngine : public OfficeEngine
{
public:
    // programDir: the LibreOffice folder holding soffice.bin and the UNO
    // type libraries.
    explicit LibreOfficeEngine(const QString &programDir = defaultProgramDir());
    ~LibreOfficeEngine() override;

    // The program folder of the LibreOffice whose SDK we were built with.
    static QString defaultProgramDir();

    void initialiseThread() override;
    void loadTypeLibrary() override;
    void start() override;
    void openForSaving(const QString &path) override;
    Document openForExport(const QString &path) override;
    void saveActiveAs(const QString &fileName, int fileFormat, int codePage) override;
    void closeActive() override;
    void exportAsPdf(Document document, const QString &fileName) override;
    void setPdfOptions(const PdfOptions &options) override;
    void closeWithoutSaving(Document document) override;
    void quit() override;
    void quitWithoutSaving() override;

    // The engine process while it runs, else 0.
    qint64 processId() const override;
    // Confined engines only: its memory, and a file it wrote, against
    // EngineSandbox's budget.
    std::function<bool()> budgetCheck() const override;
    bool lastCallOverBudget() const override;
    void setStopRequested(std::function<bool()> stopRequested) override;
    QString lastOutputName() const override;
    // Asked of fontconfig with the engine's aliases (FontAliases), for the
    // fonts of the styles the document's text is in.
    QVector<FontSubstitution> missingFonts() const override;
    // A run of soffice.bin --convert-to (LibreOfficeConverter) with the
    // filter and options that saveActiveAs or exportAsPdf would use.
    bool convertAlone(const QString &path, const QString &fileName, int fileFormat, int codePage, int timeoutMs,
                      const std::function<bool()> &stopRequested) override;

    // How long a call whose connection to the engine broke waits for the
    // engine to end, so that it says the engine died (3 s); an engine that
    // still answers is not waited for.
    void setDeathGraceMs(int ms);
    // Tests only: each load then fails the way an import that refuses the
    // document fails, with a css::uno::RuntimeException, while the engine
    // runs on.
    void setRefuseLoadsForTesting(bool refuse);

private:
    std::unique_ptr<LibreOfficeSession> m_session;
};
