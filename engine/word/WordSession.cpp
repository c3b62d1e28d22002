#include "WordSession.h"

#include "ComApartment.h"
#include "ComDispatch.h"
#include "DocumentPreparation.h"
#include "HresultText.h"
#include "ServerLaunchWatch.h"
#include "WordProcessHold.h"
#include "WordError.h"
#include "WordTypeLibrary.h"

#include <windows.h>

#include <map>
#include <optional>

namespace {

// A path as a person reads it in a message.
std::wstring shown(std::wstring path)
{
    for (wchar_t &c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

// How long a Word that was told to quit may take to end by itself.
constexpr DWORD QuitWaitMs = 10000;

// Word's format number for text in a code page, wdFormatEncodedText.
constexpr int EncodedTextFormat = 7;

// A password that no document has, so that opening a protected document
// fails at once instead of asking for the password: a new GUID, told to
// nobody.
std::wstring unknownPassword()
{
    GUID guid;
    wchar_t text[64] = L"tarvel";
    if (SUCCEEDED(CoCreateGuid(&guid)))
        StringFromGUID2(guid, text, 64);
    return text;
}

} // namespace

struct WordSession::Private
{
    Private(std::wstring progId, TypeLibrary typeLibrary)
        : progId(std::move(progId))
        , typeLibrary(typeLibrary)
    {
    }

    void requireConstants()
    {
        if (!constants)
            loadConstants();
    }
    void loadConstants()
    {
        std::optional<WordTypeLibrary> library;
        try {
            library.emplace();
        } catch (const WordError &) {
            if (typeLibrary == TypeLibrary::Required)
                throw;
        }
        const auto value = [&](const wchar_t *name, long documented) -> long {
            if (!library)
                return documented;
            if (typeLibrary == TypeLibrary::Required)
                return library->constant(name);
            try {
                return library->constant(name);
            } catch (const WordError &) {
                return documented;
            }
        };
        const Constants known = documentedConstants();
        Constants c;
        c.exportFormatPdf = value(L"wdExportFormatPDF", known.exportFormatPdf);
        c.exportOptimizeForOnScreen = value(L"wdExportOptimizeForOnScreen", known.exportOptimizeForOnScreen);
        c.exportDocumentContent = value(L"wdExportDocumentContent", known.exportDocumentContent);
        c.exportDocumentWithMarkup = value(L"wdExportDocumentWithMarkup", known.exportDocumentWithMarkup);
        c.exportCreateHeadingBookmarks = value(L"wdExportCreateHeadingBookmarks", known.exportCreateHeadingBookmarks);
        c.doNotSaveChanges = value(L"wdDoNotSaveChanges", known.doNotSaveChanges);
        c.alertsNone = value(L"wdAlertsNone", known.alertsNone);
        c.automationSecurityForceDisable =
            value(L"msoAutomationSecurityForceDisable", known.automationSecurityForceDisable);
        constants = c;
    }
    void create()
    {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
        // Word's constants before Word: none is started that could not be
        // told to ask nothing.
        if (SUCCEEDED(hr))
            requireConstants();
        ComRef<IDispatch> object;
        processId = 0;
        if (SUCCEEDED(hr)) {
            const ServerLaunchWatch launch(clsid);
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void **>(object.put()));
            if (SUCCEEDED(hr)) {
                processId = launch.newProcess();
                hold = WordProcessHold(processId);
            }
        }
        if (FAILED(hr))
            throw WordError(L"无法启动 Word（" + progId + L"）：" + hresultText(hr), hr);
        application = ComDispatch(std::move(object));
        gone = false;
        password = unknownPassword();
        // An invisible Word shows its questions to nobody and waits for an
        // answer for ever: it is told to ask nothing and run no macro.
        watch([&] {
            application.put(L"Application.DisplayAlerts", L"DisplayAlerts", ComVariant(constants->alertsNone));
            application.put(L"Application.AutomationSecurity", L"AutomationSecurity",
                            ComVariant(constants->automationSecurityForceDisable));
            application.put(L"Application.Visible", L"Visible", ComVariant(false));
        });
    }
    // Documents.Open's arguments after the path: nothing that could make
    // Word ask.
    std::vector<ComDispatch::Named> openArguments(bool readOnly) const
    {
        std::vector<ComDispatch::Named> named;
        named.push_back({L"ConfirmConversions", ComVariant(false)});
        if (readOnly)
            named.push_back({L"ReadOnly", ComVariant(true)});
        named.push_back({L"AddToRecentFiles", ComVariant(false)});
        named.push_back({L"PasswordDocument", ComVariant(password)});
        return named;
    }
    // Runs Word calls; notes when they show that Word has gone.
    template<typename Calls>
    auto watch(Calls &&calls) -> decltype(calls())
    {
        try {
            return calls();
        } catch (const WordError &e) {
            if (application && e.wordGone())
                gone = true;
            throw;
        }
    }
    // A Word that went away during one document is replaced for the next;
    // its documents went with it. Until a new one starts, each document
    // tries again.
    void replaceIfGone()
    {
        if (!gone)
            return;
        documents.clear();
        application.reset();
        create();
    }
    void forgetWord()
    {
        documents.clear();
        application.reset();
        processId = 0;
        hold.release(0);
        gone = false;
    }
    void requireStarted() const
    {
        if (!application)
            throw WordError(L"Word 没有启动");
    }
    ComDispatch activeDocument() const
    {
        requireStarted();
        return application.object(L"ActiveDocument", L"ActiveDocument");
    }
    ComDispatch document(Document handle, const std::wstring &label) const
    {
        if (handle == ActiveDocument)
            return activeDocument();
        const auto it = documents.find(handle);
        if (it == documents.end())
            throw WordError(L"Word 调用 " + label + L" 失败：文档已关闭或不存在");
        return it->second;
    }
    // Quits Word and lets go of every object it gave us, in that order, even
    // when the quit fails: a Word that cannot be told to quit is as good as
    // gone for this session.
    void endWord(std::optional<long> saveChanges)
    {
        if (gone)
            forgetWord();
        if (!application)
            return;
        documents.clear();
        ComDispatch word = std::move(application);
        application.reset();
        processId = 0;
        WordProcessHold held = std::move(hold);
        // Word ends once it has quit and been let go; one that does not
        // within a while is ended.
        const auto letGo = [&] {
            word.reset();
            held.release(QuitWaitMs);
        };
        std::vector<ComVariant> arguments;
        if (saveChanges)
            arguments.emplace_back(*saveChanges);
        try {
            word.call(L"Quit", L"Quit", std::move(arguments));
        } catch (const WordError &) {
            letGo();
            throw;
        }
        letGo();
    }

    const std::wstring progId;
    const TypeLibrary typeLibrary;
    std::optional<ComApartment> apartment;
    std::optional<Constants> constants;
    ComDispatch application;
    unsigned long processId = 0;
    WordProcessHold hold;
    std::wstring password;
    bool gone = false;
    std::map<Document, ComDispatch> documents;
    Document nextHandle = 1;
};

WordSession::WordSession(std::wstring progId, TypeLibrary typeLibrary)
    : d(std::make_unique<Private>(std::move(progId), typeLibrary))
{
}

WordSession::Constants WordSession::documentedConstants()
{
    // WdExportFormat, WdExportOptimizeFor, WdExportItem,
    // WdExportCreateBookmarks, WdSaveOptions, WdAlertLevel and Office's
    // MsoAutomationSecurity, as Microsoft's reference lists them.
    Constants c;
    c.exportFormatPdf = 17;
    c.exportOptimizeForOnScreen = 1;
    c.exportDocumentContent = 0;
    c.exportDocumentWithMarkup = 7;
    c.exportCreateHeadingBookmarks = 1;
    c.doNotSaveChanges = 0;
    c.alertsNone = 0;
    c.automationSecurityForceDisable = 3;
    return c;
}

WordSession::~WordSession()
{
    if (d->application) {
        // Ended without a quit (a failure on the way): no document may hold
        // Word up with a question about saving it.
        std::optional<long> saveChanges;
        try {
            d->requireConstants();
            saveChanges = d->constants->doNotSaveChanges;
        } catch (const WordError &) {
        }
        try {
            d->endWord(saveChanges);
        } catch (const WordError &) {
        }
    }
    d->documents.clear();
    d->application.reset();
    d->apartment.reset();
}

void WordSession::initialiseThread()
{
    if (!d->apartment)
        d->apartment.emplace();
}

void WordSession::loadTypeLibrary()
{
    d->loadConstants();
}

void WordSession::start()
{
    if (!d->application)
        d->create();
}

void WordSession::openForSaving(const std::wstring &path)
{
    d->replaceIfGone();
    d->requireStarted();
    const std::wstring label = L"Documents.Open（" + shown(path) + L"）";
    std::vector<ComVariant> positional;
    positional.emplace_back(path);
    // The returned document is not needed: it is Word's ActiveDocument now.
    d->watch([&] {
        d->application.object(L"Documents", L"Documents")
            .callForObject(label, L"Open", std::move(positional), d->openArguments(false));
    });
}

WordSession::Document WordSession::openForExport(const std::wstring &path)
{
    d->replaceIfGone();
    d->requireStarted();
    const std::wstring label = L"Documents.Open（" + shown(path) + L"）";
    std::vector<ComVariant> positional;
    positional.emplace_back(path);
    ComDispatch document = d->watch([&] {
        return d->application.object(L"Documents", L"Documents")
            .callForObject(label, L"Open", std::move(positional), d->openArguments(true));
    });
    const Document handle = d->nextHandle++;
    d->documents.emplace(handle, std::move(document));
    return handle;
}

WordExportOptions WordExportOptions::from(const PdfOptions &options)
{
    WordExportOptions word;
    word.withMarkup = options.comments;
    word.structureTags = options.tagged;
    word.pdfA1 = options.pdfa == 1;
    word.updateFields = options.updateFields;
    word.optimizeForScreen =
        options.maxImageResolution > 0 || options.imageQuality < PdfOptions::DefaultImageQuality;
    return word;
}

void WordSession::saveActiveAs(const std::wstring &fileName, int fileFormat, int codePage, bool updateFields)
{
    const bool text = fileFormat == EncodedTextFormat;
    std::vector<ComVariant> positional;
    positional.emplace_back(fileName);
    std::vector<ComDispatch::Named> named;
    named.push_back({L"FileFormat", ComVariant(fileFormat)});
    // Word's text format takes the code page; the others have none.
    if (text)
        named.push_back({L"Encoding", ComVariant(codePage)});
    // A text file cannot show markup: left alone, it would hold deleted
    // text beside the inserted. Word documents keep their revisions for
    // whoever reviews them, and their fields as last laid out.
    const DocumentPreparation preparation(text, text && updateFields);
    d->watch([&] {
        const ComDispatch document = d->activeDocument();
        preparation.applyTo(document, L"ActiveDocument");
        document.call(L"ActiveDocument.SaveAs（" + shown(fileName) + L"）", L"SaveAs", std::move(positional),
                      std::move(named));
    });
}

void WordSession::closeActive()
{
    d->watch([&] { d->activeDocument().call(L"ActiveDocument.Close", L"Close"); });
}

void WordSession::exportAsPdf(Document document, const std::wstring &fileName, const ExportOptions &options)
{
    d->requireConstants();
    const std::wstring label = L"ExportAsFixedFormat（" + shown(fileName) + L"）";
    const ComDispatch target = d->watch([&] { return d->document(document, label); });
    // An exported document is closed without saving, and one opened for
    // export is read-only too: what is changed here never reaches its file.
    const DocumentPreparation preparation(!options.withMarkup, options.updateFields);
    d->watch([&] { preparation.applyTo(target, document == ActiveDocument ? L"ActiveDocument" : L"Document"); });
    std::vector<ComVariant> positional;
    positional.emplace_back(fileName);
    positional.emplace_back(d->constants->exportFormatPdf);
    std::vector<ComDispatch::Named> named;
    // Left out for print, Word's default, so that such an export is the
    // call it always was.
    if (options.optimizeForScreen)
        named.push_back({L"OptimizeFor", ComVariant(d->constants->exportOptimizeForOnScreen)});
    named.push_back({L"Item", ComVariant(options.withMarkup ? d->constants->exportDocumentWithMarkup
                                                            : d->constants->exportDocumentContent)});
    named.push_back({L"CreateBookmarks", ComVariant(d->constants->exportCreateHeadingBookmarks)});
    named.push_back({L"DocStructureTags", ComVariant(options.structureTags)});
    if (options.pdfA1)
        named.push_back({L"UseISO19005_1", ComVariant(true)});
    d->watch([&] { target.call(label, L"ExportAsFixedFormat", std::move(positional), std::move(named)); });
}

void WordSession::closeWithoutSaving(Document document)
{
    // The save branch never needs the type library otherwise, so it is
    // read here, on first need.
    d->requireConstants();
    const std::wstring label = document == ActiveDocument ? L"ActiveDocument.Close" : L"Document.Close";
    const ComDispatch target = d->watch([&] { return d->document(document, label); });
    std::vector<ComDispatch::Named> named;
    named.push_back({L"SaveChanges", ComVariant(d->constants->doNotSaveChanges)});
    // Forgotten first: a document whose close failed is left to Word's quit.
    d->documents.erase(document);
    d->watch([&] { target.call(label, L"Close", {}, std::move(named)); });
}

void WordSession::quit()
{
    d->endWord(std::nullopt);
}

void WordSession::quitWithoutSaving()
{
    if (!d->application)
        return;
    std::optional<long> saveChanges;
    try {
        d->requireConstants();
        saveChanges = d->constants->doNotSaveChanges;
    } catch (const WordError &) {
        // Still tell Word to quit; the failure is reported after that.
        d->endWord(std::nullopt);
        throw;
    }
    d->endWord(saveChanges);
}

const WordSession::Constants &WordSession::constants() const
{
    if (!d->constants)
        throw WordError(L"Word 的类型库没有加载");
    return *d->constants;
}

unsigned long WordSession::processId() const
{
    return d->gone ? 0 : d->processId;
}
