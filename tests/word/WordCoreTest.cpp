// Tests of the Word automation core, run under wine against the stand-in
// Word server (standin/). Plain C++: no Qt on this side. Prints one line per
// check that fails and ends with "N passed, N failed".
//
// Usage: WordCoreTest <automation cases file>

#include "ComApartment.h"
#include "ComDispatch.h"
#include "HresultText.h"
#include "RetryMessageFilter.h"
#include "WordError.h"
#include "WordSession.h"
#include "WordTestSupport.h"
#include "WordTypeLibrary.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wordtest;

// ---------------------------------------------------------------------------

void testHresultText()
{
    g_test = "HRESULT texts";
    checkEqual(hresultText(CO_E_CLASSSTRING), L"0x800401F3 CO_E_CLASSSTRING", "named code");
    checkEqual(hresultText(RPC_E_CALL_REJECTED), L"0x80010001 RPC_E_CALL_REJECTED", "busy Word");
    checkEqual(hresultText(TYPE_E_LIBNOTREGISTERED), L"0x8002801D TYPE_E_LIBNOTREGISTERED", "type library");
    checkEqual(hresultText(long(0x8004ABCDul)), L"0x8004ABCD", "a code without a name is shown in hex alone");
}

void testMessageFilter()
{
    g_test = "message filter";
    const DWORD limit = 5000;
    auto *filter = new RetryMessageFilter(limit);
    check(filter->RetryRejectedCall(nullptr, 0, SERVERCALL_RETRYLATER) == RetryMessageFilter::RetryPauseMs,
          "a busy Word is retried after a short pause");
    check(filter->RetryRejectedCall(nullptr, limit - 1, SERVERCALL_RETRYLATER) == RetryMessageFilter::RetryPauseMs,
          "still retried just before the limit");
    check(filter->RetryRejectedCall(nullptr, limit, SERVERCALL_RETRYLATER) == DWORD(-1),
          "given up once the limit has passed");
    check(filter->RetryRejectedCall(nullptr, 0, SERVERCALL_REJECTED) == DWORD(-1),
          "a flat refusal is not retried");
    check(filter->HandleInComingCall(0, nullptr, 0, nullptr) == SERVERCALL_ISHANDLED, "incoming calls are served");
    filter->Release();
}

void testApartment()
{
    g_test = "apartment";
    // On fresh threads, so that what this thread is does not count.
    std::thread([] {
        {
            WordSession session = newSession();
            session.initialiseThread();
            // An STA refuses to become multi-threaded.
            const HRESULT mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            check(mta == RPC_E_CHANGED_MODE, "the thread is a single-threaded apartment: " + utf8(hresultText(mta)));
            if (SUCCEEDED(mta))
                CoUninitialize();
            IMessageFilter *current = nullptr;
            const HRESULT hr = CoRegisterMessageFilter(nullptr, &current);
            check(SUCCEEDED(hr) && current, "a message filter is registered");
            if (current) {
                IMessageFilter *none = nullptr;
                CoRegisterMessageFilter(current, &none);
                current->Release();
            }
        }
        // Balanced: after the session the thread is free to be anything.
        const HRESULT mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        check(SUCCEEDED(mta), "COM is uninitialised with the session: " + utf8(hresultText(mta)));
        if (SUCCEEDED(mta))
            CoUninitialize();
    }).join();

    std::thread([] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            WordSession session = newSession();
            checkEqual(failureOf([&] { session.initialiseThread(); }),
                       L"无法为 Word 初始化 COM（单线程套间）：0x80010106 RPC_E_CHANGED_MODE",
                       "a thread that is already multi-threaded cannot serve Word");
        }
        CoUninitialize();
    }).join();
}

// One session that exports folder\a.doc to folder/a.pdf and quits.
void exportOnce(const std::wstring &folder, const WordSession::ExportOptions &options = WordSession::ExportOptions())
{
    WordSession session = newSession();
    session.initialiseThread();
    session.loadTypeLibrary();
    session.start();
    const WordSession::Document document = session.openForExport(folder + L"\\a.doc");
    session.exportAsPdf(document, folder + L"/a.pdf", options);
    session.closeWithoutSaving(document);
    session.quitWithoutSaving();
}

void testWordNotRegistered()
{
    g_test = "Word not registered";
    g_standIn->unregisterServer();
    g_standIn->reset();
    WordSession session = newSession();
    session.initialiseThread();
    checkEqual(failureOf([&] { session.start(); }), L"无法启动 Word（" + g_progId + L"）：0x800401F3 CO_E_CLASSSTRING",
               "start fails with the code and its name");
    checkEqual(failureOf([&] { session.openForSaving(L"C:\\a.doc"); }), L"Word 没有启动",
               "a call without Word fails cleanly");
    check(g_standIn->log().empty(), "no Word call was made");
}

void testTypeLibraryNotRegistered()
{
    g_test = "type library not registered";
    check(g_standIn->registerServer(), "stand-in registered");
    UnRegisterTypeLib(LIBID_Word, 8, 4, 0, SYS_WIN64);
    g_standIn->reset();
    {
        WordSession session = newSession();
        session.initialiseThread();
        if (asWps()) {
            // WPS Writer has none of its own: the documented values stand in.
            checkEqual(failureOf([&] { session.loadTypeLibrary(); }), L"<no failure>", "WPS needs no Word library");
            const WordSession::Constants &c = session.constants();
            check(c.exportFormatPdf == 17 && c.exportDocumentWithMarkup == 7 && c.automationSecurityForceDisable == 3,
                  "the documented values");
        } else {
            checkEqual(failureOf([&] { session.loadTypeLibrary(); }),
                       L"无法加载 Word 的类型库 {00020905-0000-0000-C000-000000000046} 8.4：0x8002801D "
                       L"TYPE_E_LIBNOTREGISTERED",
                       "load fails with the code and its name");
        }
    }
    check(g_standIn->log().empty(), "Word was not started");
    check(g_standIn->registerServer(), "stand-in registered again");
}

void testConstantsByName()
{
    g_test = "constants by name";
    {
        WordSession session = newSession();
        session.initialiseThread();
        session.loadTypeLibrary();
        const WordSession::Constants &c = session.constants();
        check(c.exportFormatPdf == 17 && c.exportOptimizeForOnScreen == 1 && c.exportDocumentWithMarkup == 7
                  && c.exportCreateHeadingBookmarks == 1 && c.doNotSaveChanges == 0 && c.alertsNone == 0
                  && c.automationSecurityForceDisable == 3,
              "Word's and Office's values");
        if (!asWps())
            checkEqual(failureOf([] { WordTypeLibrary().constant(L"wdNoSuchThing"); }),
                       L"Word 的类型库中没有常量 wdNoSuchThing", "an unknown name fails");
    }

    // Another library under the same id with other values: the calls carry
    // the values it declares, WPS's too when Word's library is there.
    check(registerTypeLibraries(true), "shifted libraries registered");
    const std::wstring folder = newFolder(L"shifted");
    writeFile(folder + L"\\a.doc", "x");
    g_standIn->reset();
    WordSession::ExportOptions forScreen;
    forScreen.optimizeForScreen = true;
    exportOnce(folder, forScreen);
    checkLines(g_standIn->log(),
               {L"Application created", L"Application.DisplayAlerts = 110", L"Application.AutomationSecurity = 103",
                L"Application.Visible = False", L"Application.Documents", openCall(folder + L"\\a.doc", true),
                L"Document[" + folder + L"\\a.doc].ExportAsFixedFormat(\"" + folder
                    + L"/a.pdf\", 117, OptimizeFor=111, Item=107, CreateBookmarks=101, DocStructureTags=True)",
                L"Document[" + folder + L"\\a.doc].Close(SaveChanges=100)", L"Application.Quit(100)",
                L"Application released"},
               "calls with the shifted values");
    check(registerTypeLibraries(false), "Word's libraries registered again");
    removeWordLibrariesForWps();
}

void testExportOptions()
{
    g_test = "export options";
    const std::wstring folder = newFolder(L"options");
    writeFile(folder + L"\\a.doc", "x");
    g_standIn->reset();
    WordSession::ExportOptions options;
    options.withMarkup = false;
    options.structureTags = false;
    options.pdfA1 = true;
    exportOnce(folder, options);
    const std::vector<std::wstring> log = g_standIn->log();
    const std::wstring expected = L"Document[" + folder + L"\\a.doc].ExportAsFixedFormat(\"" + folder
                                  + L"/a.pdf\", 17, Item=0, CreateBookmarks=1, DocStructureTags=False, UseISO19005_1=True)";
    check(std::find(log.begin(), log.end(), expected) != log.end(),
          "content without markup, no tags, PDF/A-1");
}

void testDispatchFailures()
{
    g_test = "failure texts";
    const std::wstring folder = newFolder(L"failures");
    writeFile(folder + L"\\a.doc", "x");

    // A member Word does not have: the lookup names it.
    {
        ComApartment apartment;
        CLSID clsid;
        IDispatch *raw = nullptr;
        CLSIDFromProgID(g_progId.c_str(), &clsid);
        CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void **>(&raw));
        check(raw != nullptr, "stand-in created");
        if (raw) {
            ComDispatch word{ComRef<IDispatch>(raw)};
            std::vector<ComDispatch::Named> named;
            named.push_back({L"NoSuchArgument", ComVariant(1)});
            checkEqual(failureOf([&] { word.call(L"Quit", L"Quit", {}, std::move(named)); }),
                       L"Word 调用 Quit 失败：0x80020006 DISP_E_UNKNOWNNAME（未知名称 NoSuchArgument）",
                       "unknown argument name");
            checkEqual(failureOf([&] { word.call(L"Application.Bogus", L"Bogus"); }),
                       L"Word 调用 Application.Bogus 失败：0x80020006 DISP_E_UNKNOWNNAME（未知名称 Bogus）",
                       "unknown member");
        }
    }

    // Word's exception: its source and description, nothing else.
    g_standIn->reset(L"ExportAsFixedFormat|a.doc|exception;Open|b.doc|80010001");
    writeFile(folder + L"\\b.doc", "x");
    WordSession session = newSession();
    session.initialiseThread();
    session.loadTypeLibrary();
    session.start();
    const WordSession::Document a = session.openForExport(folder + L"\\a.doc");
    checkEqual(failureOf([&] { session.exportAsPdf(a, folder + L"/a.pdf"); }),
               L"Microsoft Word：stand-in failure: ExportAsFixedFormat", "Word's exception text");
    // A bare COM failure: the call, the code and its name.
    checkEqual(failureOf([&] { session.openForExport(folder + L"/b.doc"); }),
               L"Word 调用 Documents.Open（" + folder + L"\\b.doc） 失败：0x80010001 RPC_E_CALL_REJECTED",
               "a busy Word's refusal, in-process and so not retried");
    checkEqual(failureOf([&] { session.exportAsPdf(42, folder + L"/x.pdf"); }),
               L"Word 调用 ExportAsFixedFormat（" + folder + L"\\x.pdf） 失败：文档已关闭或不存在",
               "a handle never given out");
    session.closeWithoutSaving(a);
    checkEqual(failureOf([&] { session.closeWithoutSaving(a); }),
               L"Word 调用 Document.Close 失败：文档已关闭或不存在", "a handle already closed");
}

void testFailureStillQuits()
{
    g_test = "failure in the middle ends with Quit";
    const std::wstring folder = newFolder(L"quit");
    writeFile(folder + L"\\a.doc", "x");
    writeFile(folder + L"\\b.doc", "x");

    // A session that goes without its quit (the job torn down after a
    // failure) still tells Word to quit, without saving.
    g_standIn->reset(L"Open|b.doc|exception");
    {
        WordSession session = newSession();
        session.initialiseThread();
        session.start();
        session.openForSaving(folder + L"\\a.doc");
        check(failureOf([&] { session.openForSaving(folder + L"\\b.doc"); }) != L"<no failure>", "open fails");
    }
    const std::vector<std::wstring> log = g_standIn->log();
    check(log.size() >= 2 && log[log.size() - 2] == L"Application.Quit(0)" && log.back() == L"Application released",
          "the destructor quits Word without saving and lets it go");

    // A quit that fails still lets Word go, and is not repeated.
    g_standIn->reset(L"Quit||exception");
    {
        WordSession session = newSession();
        session.initialiseThread();
        session.loadTypeLibrary();
        session.start();
        checkEqual(failureOf([&] { session.quitWithoutSaving(); }), L"Microsoft Word：stand-in failure: Quit",
                   "the quit's failure is reported");
    }
    checkLines(g_standIn->log(), joined(StartCalls, {L"Application.Quit(0)", L"Application released"}),
               "one quit, then released");
}

void testWordThatWentAway()
{
    g_test = "Word that went away";
    const std::wstring folder = newFolder(L"gone");
    writeFile(folder + L"\\a.doc", "x");
    writeFile(folder + L"\\b.doc", "x");

    // Word dies on a's open: b gets a new Word.
    g_standIn->reset(L"Open|a.doc|800706BA");
    {
        WordSession session = newSession();
        session.initialiseThread();
        session.start();
        checkEqual(failureOf([&] { session.openForSaving(folder + L"\\a.doc"); }),
                   L"Word 调用 Documents.Open（" + folder + L"\\a.doc） 失败：0x800706BA "
                   L"HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)",
                   "the open fails with Word's disappearance");
        session.openForSaving(folder + L"\\b.doc");
        session.saveActiveAs(folder + L"/b.txt", 7, 65001);
        session.closeActive();
        session.quit();
    }
    checkLines(g_standIn->log(),
               joined(joined(StartCalls, {L"Application.Documents", openCall(folder + L"\\a.doc", false),
                                          L"Application released"}),
                      joined(joined(joined(StartCalls, {L"Application.Documents", openCall(folder + L"\\b.doc", false),
                                                        L"Application.ActiveDocument"}),
                                    acceptCalls(folder + L"\\b.doc")),
                             {L"Document[" + folder + L"\\b.doc].SaveAs(\"" + folder
                                  + L"/b.txt\", FileFormat=7, Encoding=65001)",
                              L"Application.ActiveDocument", L"Document[" + folder + L"\\b.doc].Close()",
                              L"Application.Quit()", L"Application released"})),
               "a new Word for the next document");

    // Word dies on the last document: nothing is left to tell to quit.
    g_standIn->reset(L"Open|b.doc|80010108");
    {
        WordSession session = newSession();
        session.initialiseThread();
        session.loadTypeLibrary();
        session.start();
        check(failureOf([&] { session.openForExport(folder + L"\\b.doc"); }) != L"<no failure>", "the open fails");
        checkEqual(failureOf([&] { session.quitWithoutSaving(); }), L"<no failure>", "the quit has nothing to do");
    }
    checkLines(g_standIn->log(),
               joined(StartCalls, {L"Application.Documents", openCall(folder + L"\\b.doc", true),
                                   L"Application released"}),
               "no call to a Word that is gone");
}

std::wstring replaceAll(std::wstring text, const std::wstring &from, const std::wstring &to)
{
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// --- What an output holds of a reviewed document --------------------------

// A document with a tracked insertion and a tracked deletion, two tables of
// contents and an index, in the stand-in's notation (standin/WordObjects.cpp).
const std::wstring AsReviewed = L"Kept [+inserted+][-deleted-] end {TOC}{TOC}{INDEX}";
const std::wstring Accepted = L"Kept inserted end {TOC}{TOC}{INDEX}";

// Word calls between the document's open and its close; {path} stands for
// the document's, {out} for the output's.
const std::vector<std::wstring> AcceptCalls = {L"Document[{path}].TrackRevisions = False",
                                               L"Document[{path}].AcceptAllRevisions()"};
const std::vector<std::wstring> StopTracking = {L"Document[{path}].TrackRevisions = False"};
const std::vector<std::wstring> UpdateCalls = {
    L"Document[{path}].Fields", L"Fields[{path}].Update()",
    L"Document[{path}].TablesOfContents", L"TablesOfContents[{path}].Count",
    L"TablesOfContents[{path}].Item(1)", L"TableOfContents[{path}, 1].Update()",
    L"TablesOfContents[{path}].Item(2)", L"TableOfContents[{path}, 2].Update()",
    L"Document[{path}].TablesOfFigures", L"TablesOfFigures[{path}].Count",
    L"Document[{path}].Indexes", L"Indexes[{path}].Count",
    L"Indexes[{path}].Item(1)", L"Index[{path}, 1].Update()"};

enum class Target { Txt, Docx, Doc, Pdf };

struct OutputCase
{
    const char *name;
    Target target;
    PdfOptions options;
    std::vector<std::wstring> calls;
    // The output's text after the stand-in's line on the call; empty: there
    // is no output.
    std::wstring text;
    std::wstring source = AsReviewed;
    // WORDSTANDIN_FAIL for the case, and the document's failure text.
    std::wstring rule = std::wstring();
    std::wstring failure = L"<no failure>";
};

PdfOptions pdfOptions(bool comments, bool updateFields = false, int imageQuality = PdfOptions::DefaultImageQuality,
                      int maxImageResolution = 0)
{
    PdfOptions options;
    options.comments = comments;
    options.updateFields = updateFields;
    options.imageQuality = imageQuality;
    options.maxImageResolution = maxImageResolution;
    return options;
}

const std::wstring SaveText = L"Document[{path}].SaveAs(\"{out}\", FileFormat=7, Encoding=65001)";
const std::wstring ExportWithMarkup =
    L"Document[{path}].ExportAsFixedFormat(\"{out}\", 17, Item=7, CreateBookmarks=1, DocStructureTags=True)";
const std::wstring ExportContent =
    L"Document[{path}].ExportAsFixedFormat(\"{out}\", 17, Item=0, CreateBookmarks=1, DocStructureTags=True)";

const std::vector<OutputCase> OutputCases = {
    {"txt: the final text, every change accepted", Target::Txt, PdfOptions(), joined(AcceptCalls, {SaveText}),
     Accepted},
    {"docx: the revisions kept", Target::Docx, PdfOptions(),
     {L"Document[{path}].SaveAs(\"{out}\", FileFormat=12)"}, AsReviewed},
    {"doc: the revisions kept", Target::Doc, PdfOptions(), {L"Document[{path}].SaveAs(\"{out}\", FileFormat=0)"},
     AsReviewed},
    {"txt, fields refreshed once the changes are accepted", Target::Txt, pdfOptions(true, true),
     joined(joined(AcceptCalls, UpdateCalls), {SaveText}), Accepted},
    {"docx: fields as last laid out, whatever is asked", Target::Docx, pdfOptions(true, true),
     {L"Document[{path}].SaveAs(\"{out}\", FileFormat=12)"}, AsReviewed},
    {"pdf with markup: as Word's own export, nothing accepted", Target::Pdf, PdfOptions(), {ExportWithMarkup},
     AsReviewed},
    {"pdf without comments: the content, every change accepted", Target::Pdf, pdfOptions(false),
     joined(AcceptCalls, {ExportContent}), Accepted},
    {"pdf with markup, fields refreshed: no refresh recorded as a change", Target::Pdf, pdfOptions(true, true),
     joined(joined(StopTracking, UpdateCalls), {ExportWithMarkup}), AsReviewed},
    {"pdf, pictures of at most 150 dpi: Word's export for the screen", Target::Pdf,
     pdfOptions(true, false, PdfOptions::DefaultImageQuality, 150),
     {L"Document[{path}].ExportAsFixedFormat(\"{out}\", 17, OptimizeFor=1, Item=7, CreateBookmarks=1, "
      L"DocStructureTags=True)"},
     AsReviewed},
    {"pdf, pictures at JPEG quality 89: Word's export for the screen", Target::Pdf, pdfOptions(false, false, 89),
     joined(AcceptCalls, {L"Document[{path}].ExportAsFixedFormat(\"{out}\", 17, OptimizeFor=1, Item=0, "
                          L"CreateBookmarks=1, DocStructureTags=True)"}),
     Accepted},
    {"pdf, pictures at JPEG quality 100: as for print, by default", Target::Pdf, pdfOptions(true, false, 100),
     {ExportWithMarkup}, AsReviewed},
    {"txt of a document without revisions or tables", Target::Txt, pdfOptions(true, true),
     joined(AcceptCalls,
            {L"Document[{path}].Fields", L"Fields[{path}].Update()", L"Document[{path}].TablesOfContents",
             L"TablesOfContents[{path}].Count", L"Document[{path}].TablesOfFigures", L"TablesOfFigures[{path}].Count",
             L"Document[{path}].Indexes", L"Indexes[{path}].Count", SaveText}),
     L"plain text", L"plain text"},
    {"txt: accepting fails", Target::Txt, PdfOptions(), AcceptCalls, L"", AsReviewed,
     L"AcceptAllRevisions|a.doc|exception", L"Microsoft Word：stand-in failure: AcceptAllRevisions"},
    {"pdf without comments: accepting fails", Target::Pdf, pdfOptions(false), AcceptCalls, L"", AsReviewed,
     L"AcceptAllRevisions|a.doc|exception", L"Microsoft Word：stand-in failure: AcceptAllRevisions"},
    {"pdf: refreshing fails", Target::Pdf, pdfOptions(true, true),
     joined(StopTracking, {L"Document[{path}].Fields", L"Fields[{path}].Update()"}), L"", AsReviewed,
     L"Update|a.doc|exception", L"Microsoft Word：stand-in failure: Update"},
};

// One document converted as the job converts it, with the engine's options;
// checks the Word calls it takes and what its output holds.
void runOutputCase(const OutputCase &c)
{
    g_test = std::string("output: ") + c.name;
    const std::wstring folder = newFolder(L"output");
    const std::wstring source = folder + L"\\a.doc";
    const bool pdf = c.target == Target::Pdf;
    const std::wstring extension = pdf                          ? L".pdf"
                                   : c.target == Target::Txt  ? L".txt"
                                   : c.target == Target::Docx ? L".docx"
                                                              : L".doc";
    const std::wstring output = folder + L"/converted" + extension;
    writeFile(source, utf8(c.source));
    // Left by an earlier run in a work folder of the same name, it would
    // pass for this one's.
    DeleteFileW(output.c_str());
    g_standIn->reset(c.rule);

    std::wstring failure;
    {
        WordSession session = newSession();
        session.initialiseThread();
        session.loadTypeLibrary();
        session.start();
        if (pdf) {
            const WordSession::Document document = session.openForExport(source);
            failure = failureOf(
                [&] { session.exportAsPdf(document, output, WordSession::ExportOptions::from(c.options)); });
            session.closeWithoutSaving(document);
            session.quitWithoutSaving();
        } else {
            const int format = c.target == Target::Txt ? 7 : c.target == Target::Docx ? 12 : 0;
            session.openForSaving(source);
            failure = failureOf([&] { session.saveActiveAs(output, format, 65001, c.options.updateFields); });
            session.closeWithoutSaving(WordSession::ActiveDocument);
            session.quit();
        }
    }
    checkEqual(failure, c.failure, "the document's outcome");

    // The calls after the open, up to the close; a save's go to the
    // active document, which is looked up for it and for the close.
    const std::vector<std::wstring> log = g_standIn->log();
    const auto open = std::find(log.begin(), log.end(), openCall(source, pdf));
    const auto first = open == log.end() ? log.end() : open + 1;
    const auto close = std::find_if(first, log.end(),
                                    [](const std::wstring &line) { return line.find(L"].Close(") != std::wstring::npos; });
    std::vector<std::wstring> expected;
    for (const std::wstring &call : c.calls)
        expected.push_back(replaceAll(replaceAll(call, L"{path}", source), L"{out}", output));
    if (!pdf)
        expected = joined(joined({L"Application.ActiveDocument"}, expected), {L"Application.ActiveDocument"});
    checkLines(std::vector<std::wstring>(first, close), expected, "Word calls");

    const std::wstring written = readFile(output);
    checkEqual(written == L"<missing>" ? written : written.substr(written.find(L'\n') + 1),
               c.text.empty() ? L"<missing>" : c.text, "the output's text");
}

// --- The shared automation cases --------------------------------------------

struct AutomationCase
{
    std::string name;
    std::wstring target;
    int codePage = 65001;
    std::vector<std::pair<std::wstring, bool>> paths;
    std::vector<std::pair<std::wstring, std::wstring>> failures;
    std::vector<std::wstring> calls;
};

std::vector<AutomationCase> readCases(const std::wstring &file, std::string *error)
{
    const std::wstring text = readFile(file);
    if (text == L"<missing>") {
        *error = "cannot read " + utf8(file);
        return {};
    }
    std::vector<AutomationCase> cases;
    AutomationCase current;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' '))
            line.pop_back();
        if (line.empty() || line[0] == L'#')
            continue;
        const size_t space = line.find(L' ');
        const std::wstring keyword = line.substr(0, space);
        const std::wstring rest = space == std::wstring::npos ? std::wstring() : line.substr(space + 1);
        if (keyword == L"case") {
            current = AutomationCase();
            current.name = utf8(rest);
        } else if (keyword == L"end") {
            cases.push_back(current);
        } else if (keyword == L"target") {
            const size_t at = rest.find(L' ');
            current.target = rest.substr(0, at);
            current.codePage = at == std::wstring::npos ? 65001 : std::stoi(rest.substr(at + 1));
        } else if (keyword == L"file" || keyword == L"missing") {
            current.paths.emplace_back(rest, keyword == L"file");
        } else if (keyword == L"fail") {
            const size_t at = rest.find(L' ');
            current.failures.emplace_back(rest.substr(0, at),
                                          at == std::wstring::npos ? std::wstring() : rest.substr(at + 1));
        } else if (keyword == L"call") {
            current.calls.push_back(rest);
        } else {
            *error = "not understood: " + utf8(line);
            return {};
        }
    }
    return cases;
}

std::vector<std::wstring> splitArguments(const std::wstring &text)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t comma = text.find(L", ", start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::wstring::npos)
            break;
        start = comma + 2;
    }
    return parts;
}

// The stand-in's name of the Word member an engine operation fails in.
std::wstring wordMember(const std::wstring &operation)
{
    if (operation == L"openForSaving" || operation == L"openForExport")
        return L"Open";
    if (operation == L"saveActiveAs")
        return L"SaveAs";
    if (operation == L"closeActive" || operation == L"closeWithoutSaving")
        return L"Close";
    if (operation == L"exportAsPdf")
        return L"ExportAsFixedFormat";
    return L"Quit";
}

// Makes the engine calls of one case in its order, as the job would, and
// checks the Word calls the stand-in received and the files it wrote.
void runCase(const AutomationCase &c)
{
    g_test = "case: " + c.name;
    const std::wstring folder = newFolder(L"案例");
    std::wstring slashFolder = replaceAll(folder, L"\\", L"/");
    const auto expand = [&](const std::wstring &text) {
        return replaceAll(replaceAll(text, L"{wdir}", folder), L"{dir}", slashFolder);
    };
    // Every source holds this text, which the stand-in writes after its
    // line on the call.
    const std::wstring sourceText = L"x";
    for (const auto &path : c.paths) {
        if (path.second)
            writeFile(folder + L"\\" + path.first, utf8(sourceText));
    }

    std::wstring rules;
    std::set<std::wstring> failingCalls;
    bool startFails = false, libraryFails = false;
    for (const auto &failure : c.failures) {
        const std::wstring document = expand(failure.second);
        if (failure.first == L"start") {
            startFails = true;
        } else if (failure.first == L"loadTypeLibrary") {
            libraryFails = true;
        } else {
            rules += wordMember(failure.first) + L"|" + document + L"|exception;";
        }
        failingCalls.insert(failure.first + L" " + document);
    }
    if (startFails)
        g_standIn->unregisterServer();
    if (libraryFails)
        UnRegisterTypeLib(LIBID_Word, 8, 4, 0, SYS_WIN64);
    g_standIn->reset(rules);

    std::vector<std::wstring> expectedLog;
    std::vector<std::pair<std::wstring, std::wstring>> expectedFiles;
    {
        WordSession session = newSession();
        std::map<std::wstring, WordSession::Document> exported;
        std::wstring active;
        for (const std::wstring &rawCall : c.calls) {
            const std::wstring call = expand(rawCall);
            const size_t paren = call.find(L'(');
            const std::wstring operation = call.substr(0, paren);
            const std::vector<std::wstring> args = splitArguments(call.substr(paren + 1, call.size() - paren - 2));
            const std::wstring document = operation == L"saveActiveAs" || operation == L"closeActive"
                                              ? active
                                              : (args.empty() ? std::wstring() : args[0]);
            const bool fails = failingCalls.count(operation + L" " + document) > 0;
            std::wstring failure = L"<no failure>";
            const auto run = [&](const std::function<void()> &f) { failure = failureOf(f); };
            const WordSession::Constants *k = nullptr;

            if (operation == L"initialiseThread") {
                run([&] { session.initialiseThread(); });
            } else if (operation == L"loadTypeLibrary") {
                run([&] { session.loadTypeLibrary(); });
            } else if (operation == L"start") {
                run([&] { session.start(); });
                if (!fails)
                    expectedLog.insert(expectedLog.end(), StartCalls.begin(), StartCalls.end());
            } else if (operation == L"openForSaving") {
                run([&] { session.openForSaving(args.at(0)); });
                expectedLog.push_back(L"Application.Documents");
                expectedLog.push_back(openCall(args.at(0), false));
                if (!fails)
                    active = args.at(0);
            } else if (operation == L"openForExport") {
                run([&] { exported[args.at(0)] = session.openForExport(args.at(0)); });
                expectedLog.push_back(L"Application.Documents");
                expectedLog.push_back(openCall(args.at(0), true));
            } else if (operation == L"saveActiveAs") {
                const int format = std::stoi(args.at(1));
                const int codePage = args.size() > 2 ? std::stoi(args.at(2)) : 0;
                run([&] { session.saveActiveAs(args.at(0), format, codePage); });
                const std::wstring encoding = args.size() > 2 ? L", Encoding=" + args.at(2) : L"";
                expectedLog.push_back(L"Application.ActiveDocument");
                if (format == 7)
                    expectedLog = joined(expectedLog, acceptCalls(active));
                expectedLog.push_back(L"Document[" + active + L"].SaveAs(\"" + args.at(0) + L"\", FileFormat="
                                      + args.at(1) + encoding + L")");
                if (!fails)
                    expectedFiles.emplace_back(args.at(0), L"SaveAs FileFormat=" + args.at(1) + L" Encoding="
                                                               + (args.size() > 2 ? args.at(2) : L"<vt 0>")
                                                               + L" from " + active + L"\n" + sourceText);
            } else if (operation == L"closeActive") {
                run([&] { session.closeActive(); });
                expectedLog.push_back(L"Application.ActiveDocument");
                expectedLog.push_back(L"Document[" + active + L"].Close()");
            } else if (operation == L"exportAsPdf") {
                run([&] { session.exportAsPdf(exported.at(args.at(0)), args.at(1)); });
                k = &session.constants();
                expectedLog.push_back(L"Document[" + args.at(0) + L"].ExportAsFixedFormat(\"" + args.at(1) + L"\", "
                                      + std::to_wstring(k->exportFormatPdf) + L", Item="
                                      + std::to_wstring(k->exportDocumentWithMarkup) + L", CreateBookmarks="
                                      + std::to_wstring(k->exportCreateHeadingBookmarks)
                                      + L", DocStructureTags=True)");
                if (!fails)
                    expectedFiles.emplace_back(args.at(1),
                                               L"%PDF-1.7 stand-in from " + args.at(0) + L"\n" + sourceText);
            } else if (operation == L"closeWithoutSaving") {
                const auto it = exported.find(args.at(0));
                const bool isExported = it != exported.end();
                run([&] { session.closeWithoutSaving(isExported ? it->second : WordSession::ActiveDocument); });
                if (!isExported)
                    expectedLog.push_back(L"Application.ActiveDocument");
                expectedLog.push_back(L"Document[" + args.at(0) + L"].Close(SaveChanges="
                                      + std::to_wstring(session.constants().doNotSaveChanges) + L")");
            } else if (operation == L"quit" || operation == L"quitWithoutSaving") {
                const bool saving = operation == L"quit";
                run([&] { saving ? session.quit() : session.quitWithoutSaving(); });
                expectedLog.push_back(saving ? L"Application.Quit()"
                                             : L"Application.Quit(" + std::to_wstring(session.constants().doNotSaveChanges) + L")");
                expectedLog.push_back(L"Application released");
            } else {
                check(false, "unknown operation " + utf8(operation));
            }

            if (!fails) {
                checkEqual(failure, L"<no failure>", utf8(call));
            } else if (operation == L"start") {
                checkEqual(failure, L"无法启动 Word（" + g_progId + L"）：0x800401F3 CO_E_CLASSSTRING", utf8(call));
            } else if (operation == L"loadTypeLibrary" && asWps()) {
                checkEqual(failure, L"<no failure>", "WPS without Word's library: " + utf8(call));
            } else if (operation == L"loadTypeLibrary") {
                checkEqual(failure,
                           L"无法加载 Word 的类型库 {00020905-0000-0000-C000-000000000046} 8.4：0x8002801D "
                           L"TYPE_E_LIBNOTREGISTERED",
                           utf8(call));
            } else {
                checkEqual(failure, L"Microsoft Word：stand-in failure: " + wordMember(operation), utf8(call));
            }
        }
    }
    checkLines(g_standIn->log(), expectedLog, "Word calls");
    for (const auto &file : expectedFiles)
        checkEqual(readFile(file.first), file.second, "output " + utf8(file.first));

    if (startFails || libraryFails)
        check(g_standIn->registerServer(), "stand-in registered again");
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2) {
        std::printf("usage: WordCoreTest <automation cases file>\n");
        return 2;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    g_work = std::wstring(temp) + L"tarvel word " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(g_work.c_str(), nullptr);

    readProgId(L"Word.Application");
    std::printf("as %s\n", utf8(g_progId).c_str());
    StandIn standIn;
    g_standIn = &standIn;

    run(testHresultText);
    run(testMessageFilter);
    run(testApartment);
    run(testWordNotRegistered);
    run(testTypeLibraryNotRegistered);

    // Every Word call from here on is made on this thread, an STA.
    ComApartment apartment;
    run(testConstantsByName);
    run(testExportOptions);
    run(testDispatchFailures);
    run(testFailureStillQuits);
    run(testWordThatWentAway);
    for (const OutputCase &c : OutputCases)
        run([&] { runOutputCase(c); });

    std::string error;
    const std::vector<AutomationCase> cases = readCases(argv[1], &error);
    g_test = "automation cases";
    check(error.empty() && !cases.empty(), "cases read: " + error);
    for (const AutomationCase &c : cases)
        run([&] { runCase(c); });

    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
