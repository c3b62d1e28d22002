#pragma once

#include "engine/PdfOptions.h"

#include <memory>
#include <string>

// What an export writes beyond the pages; by default what Word's own export
// writes, with markup shown.
struct WordExportOptions
{
    // Comments and tracked changes as the document shows them. Without
    // markup the document's changes are all accepted first.
    bool withMarkup = true;
    bool structureTags = true;
    bool pdfA1 = false;
    // Fields, tables of contents, tables of figures and indexes refreshed
    // first.
    bool updateFields = false;
    // Word's export for the screen (OptimizeFor:=wdExportOptimizeForOnScreen)
    // rather than for print: pictures at a lower resolution and quality, for
    // a smaller file.
    bool optimizeForScreen = false;

    // What Word can do of the program's PDF options. PDF/A-2 and -3 it
    // cannot write: that is refused before any export (WordEngine::
    // pdfRefusal). It has no setting of its own for the pictures' JPEG
    // quality or resolution: options that ask for smaller pictures than by
    // default take its export for the screen.
    static WordExportOptions from(const PdfOptions &options);
};

// One Word instance driven through COM automation on the calling thread, for
// one conversion job: the thread's COM set-up, Word's type library and
// named constants, Word itself and the documents opened for export. Every
// failure is thrown as WordError with the text to show.
//
// Create, use and destroy it on one thread. Once started, Word is told to
// quit in any case: by quit()/quitWithoutSaving(), or else by the
// destructor.
//
// This header needs no Windows header, so that the Qt side stays free of
// them.
class WordSession
{
public:
    using Document = int;
    static constexpr Document ActiveDocument = -1;

    using ExportOptions = WordExportOptions;

    // Word's named constants as the type library declares them.
    struct Constants
    {
        long exportFormatPdf = 0;
        long exportOptimizeForOnScreen = 0;
        long exportDocumentContent = 0;
        long exportDocumentWithMarkup = 0;
        long exportCreateHeadingBookmarks = 0;
        long doNotSaveChanges = 0;
        long alertsNone = 0;
        long automationSecurityForceDisable = 0;
    };
    // The values Word's documentation gives them, which every Word version
    // since 2007 declares.
    static Constants documentedConstants();

    // Whether the named constants must come from Word's type library. WPS
    // Writer registers libraries of its own, not Word's: without Word's,
    // each constant takes its documented value. Word itself without its
    // library is broken and is not started.
    enum class TypeLibrary { Required, Optional };

    explicit WordSession(std::wstring progId = L"Word.Application", TypeLibrary typeLibrary = TypeLibrary::Required);
    WordSession(const WordSession &) = delete;
    WordSession &operator=(const WordSession &) = delete;
    ~WordSession();

    // Makes the calling thread a single-threaded apartment.
    void initialiseThread();
    // Loads Word's type library and reads the constants from it by name;
    // with TypeLibrary::Optional, takes the documented values for what the
    // library does not give.
    void loadTypeLibrary();
    // Creates the application object of the ProgID and sets it up so that
    // it never asks anything: no alerts, no macros, not visible. Loads the
    // type library first when that has not been done.
    void start();

    // Documents.Open(path, ConfirmConversions:=False, AddToRecentFiles:=
    // False, PasswordDocument:=<a password no document has>): the document
    // becomes Word's ActiveDocument. A protected document fails at once
    // with Word's message instead of asking for its password.
    void openForSaving(const std::wstring &path);
    // The same with ReadOnly:=True, kept for exportAsPdf.
    Document openForExport(const std::wstring &path);
    // ActiveDocument.SaveAs(fileName, FileFormat:=fileFormat[, Encoding:=
    // codePage for the text format 7]). A text file holds the document's
    // final text: before SaveAs, in Word's memory only, its tracked changes
    // are accepted and, with updateFields, its fields and tables refreshed.
    // Other formats keep the document as it is.
    void saveActiveAs(const std::wstring &fileName, int fileFormat, int codePage, bool updateFields = false);
    // ActiveDocument.Close().
    void closeActive();
    // document.ExportAsFixedFormat(fileName, wdExportFormatPDF,
    // Item:=wdExportDocumentWithMarkup (wdExportDocumentContent without
    // markup), CreateBookmarks:=wdExportCreateHeadingBookmarks,
    // DocStructureTags:=structureTags[, UseISO19005_1:=True for PDF/A-1]
    // [, OptimizeFor:=wdExportOptimizeForOnScreen]). Without markup the tracked changes are accepted first, and with
    // updateFields the fields and tables refreshed, on the read-only copy
    // that closeWithoutSaving discards.
    void exportAsPdf(Document document, const std::wstring &fileName, const ExportOptions &options = ExportOptions());
    // document.Close(SaveChanges:=wdDoNotSaveChanges), or the active one's.
    void closeWithoutSaving(Document document);
    // Quit(), and Quit(wdDoNotSaveChanges). Word's objects are released
    // whether or not the call succeeds.
    void quit();
    void quitWithoutSaving();

    // Valid after loadTypeLibrary().
    const Constants &constants() const;

    // Word's process, which the session started: 0 when there is none, or
    // when Word's object lives in a process that was running before (the
    // user's own Word, never to be ended by us) or in no process of its own
    // (an in-process server). Another thread may end this process to cut a
    // call short; the call then fails with WordError::wordGone().
    unsigned long processId() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
