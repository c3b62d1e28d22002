// A stand-in for Word's automation server, for tests of the Word engine
// under wine: an in-process COM server registered as "Word.Application".
// It knows the few members the engine calls, with Word's parameter names in
// Word's order, checks the argument layout as Word's IDispatch would, writes
// every call to a log file, writes small output files and fails where it is
// told to.
//
// Test-only settings, read at each call from the process environment:
//   WORDSTANDIN_LOG   the log file (UTF-8, one call per line, appended)
//   WORDSTANDIN_FAIL  rules "Member|target|how" separated by ";": a call of
//                     Member whose document (the path it was opened with;
//                     for Open the FileName) contains target (empty: any)
//                     fails, after it is logged. how: "exception" (Word's
//                     way: DISP_E_EXCEPTION with a source and description)
//                     or an HRESULT in hex, returned as it is.

#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>
#include <olectl.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

// {7A1E4F52-3C0B-4D7E-9E55-6B0D9F7C2A11}
const CLSID CLSID_WordStandIn = {0x7a1e4f52, 0x3c0b, 0x4d7e, {0x9e, 0x55, 0x6b, 0x0d, 0x9f, 0x7c, 0x2a, 0x11}};
const wchar_t ClsidText[] = L"{7A1E4F52-3C0B-4D7E-9E55-6B0D9F7C2A11}";
const GUID LIBID_Word = {0x00020905, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

HMODULE g_module = nullptr;
LONG g_objects = 0;

std::wstring environment(const wchar_t *name)
{
    wchar_t buffer[4096];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

void writeUtf8(const std::wstring &file, const std::wstring &text, bool append)
{
    if (file.empty())
        return;
    const HANDLE h = CreateFileW(file.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

void log(const std::wstring &line)
{
    writeUtf8(environment(L"WORDSTANDIN_LOG"), line + L"\n", true);
}

std::wstring valueText(const VARIANT &v)
{
    switch (v.vt) {
    case VT_BSTR: return L"\"" + std::wstring(v.bstrVal ? v.bstrVal : L"") + L"\"";
    case VT_I4: return std::to_wstring(v.lVal);
    case VT_I2: return std::to_wstring(v.iVal);
    case VT_BOOL: return v.boolVal ? L"True" : L"False";
    default: return L"<vt " + std::to_wstring(v.vt) + L">";
    }
}

HRESULT fail(EXCEPINFO *exception, const std::wstring &description)
{
    if (exception) {
        ZeroMemory(exception, sizeof *exception);
        exception->bstrSource = SysAllocString(L"Microsoft Word");
        exception->bstrDescription = SysAllocString(description.c_str());
        exception->scode = E_FAIL;
    }
    return DISP_E_EXCEPTION;
}

// The failure a rule asks for on this call, or S_OK.
HRESULT scriptedFailure(const std::wstring &member, const std::wstring &target, EXCEPINFO *exception)
{
    const std::wstring rules = environment(L"WORDSTANDIN_FAIL");
    size_t start = 0;
    while (start < rules.size()) {
        size_t end = rules.find(L';', start);
        if (end == std::wstring::npos)
            end = rules.size();
        const std::wstring rule = rules.substr(start, end - start);
        start = end + 1;
        const size_t bar1 = rule.find(L'|');
        const size_t bar2 = bar1 == std::wstring::npos ? bar1 : rule.find(L'|', bar1 + 1);
        if (bar2 == std::wstring::npos)
            continue;
        const std::wstring ruleMember = rule.substr(0, bar1);
        const std::wstring ruleTarget = rule.substr(bar1 + 1, bar2 - bar1 - 1);
        const std::wstring how = rule.substr(bar2 + 1);
        if (ruleMember != member || target.find(ruleTarget) == std::wstring::npos)
            continue;
        if (how == L"exception")
            return fail(exception, L"stand-in failure: " + member);
        return HRESULT(std::wcstoul(how.c_str(), nullptr, 16));
    }
    return S_OK;
}

struct Member
{
    const wchar_t *name;
    DISPID id;
    bool property;
    std::vector<const wchar_t *> parameters;
};

struct Call
{
    const Member *member;
    // Indexed by parameter; VT_EMPTY where the caller passed nothing.
    std::vector<VARIANT> arguments;
    std::wstring text;
};

class Application;

// IDispatch over a table of members, as Word's late-bound interface: names
// are matched without regard to letter case, argument names map to the
// member's parameters, and the argument layout is checked.
class Object : public IDispatch
{
public:
    explicit Object(std::vector<Member> members)
        : m_members(std::move(members))
    {
        InterlockedIncrement(&g_objects);
    }
    virtual ~Object() { InterlockedDecrement(&g_objects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *object = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) {
            released();
            delete this;
        }
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override
    {
        HRESULT result = S_OK;
        const Member *member = nullptr;
        for (const Member &m : m_members) {
            if (_wcsicmp(m.name, names[0]) == 0)
                member = &m;
        }
        ids[0] = member ? member->id : DISPID_UNKNOWN;
        if (!member)
            result = DISP_E_UNKNOWNNAME;
        for (UINT i = 1; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            if (member) {
                for (size_t p = 0; p < member->parameters.size(); ++p) {
                    if (_wcsicmp(member->parameters[p], names[i]) == 0)
                        ids[i] = DISPID(p);
                }
            }
            if (ids[i] == DISPID_UNKNOWN)
                result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                     EXCEPINFO *exception, UINT *argError) override
    {
        const Member *member = nullptr;
        for (const Member &m : m_members) {
            if (m.id == id)
                member = &m;
        }
        if (!member)
            return DISP_E_MEMBERNOTFOUND;
        if (!(flags & (member->property ? DISPATCH_PROPERTYGET : DISPATCH_METHOD)))
            return DISP_E_MEMBERNOTFOUND;

        const UINT named = params ? params->cNamedArgs : 0;
        const UINT total = params ? params->cArgs : 0;
        if (named > total || total > member->parameters.size())
            return DISP_E_BADPARAMCOUNT;
        Call call{member, std::vector<VARIANT>(member->parameters.size()), std::wstring()};
        for (VARIANT &v : call.arguments)
            VariantInit(&v);
        std::wstring arguments;
        const auto add = [&](const std::wstring &text) {
            arguments += (arguments.empty() ? L"" : L", ") + text;
        };
        // Positional arguments sit after the named ones, the last first.
        const UINT positional = total - named;
        for (UINT p = 0; p < positional; ++p) {
            const VARIANT &v = params->rgvarg[total - 1 - p];
            call.arguments[p] = v;
            add(valueText(v));
        }
        for (UINT n = 0; n < named; ++n) {
            const DISPID parameter = params->rgdispidNamedArgs[n];
            if (parameter < 0 || UINT(parameter) >= member->parameters.size()) {
                if (argError)
                    *argError = n;
                return DISP_E_PARAMNOTFOUND;
            }
            if (UINT(parameter) < positional || call.arguments[size_t(parameter)].vt != VT_EMPTY)
                return fail(exception, L"Duplicate argument " + std::wstring(member->parameters[size_t(parameter)]));
            call.arguments[size_t(parameter)] = params->rgvarg[n];
            add(std::wstring(member->parameters[size_t(parameter)]) + L"=" + valueText(params->rgvarg[n]));
        }
        call.text = label() + L"." + member->name + (member->property ? L"" : L"(" + arguments + L")");
        return invoke(call, result, exception);
    }

protected:
    virtual std::wstring label() const = 0;
    virtual HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) = 0;
    virtual void released() {}

    static HRESULT returnObject(VARIANT *result, IDispatch *object)
    {
        if (result) {
            VariantInit(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = object;
        } else {
            object->Release();
        }
        return S_OK;
    }
    static bool isText(const VARIANT &v) { return v.vt == VT_BSTR && v.bstrVal; }
    static bool isNumber(const VARIANT &v) { return v.vt == VT_I4 || v.vt == VT_I2; }
    static bool isFlag(const VARIANT &v) { return v.vt == VT_BOOL || isNumber(v); }
    static bool isEmpty(const VARIANT &v) { return v.vt == VT_EMPTY; }

private:
    std::vector<Member> m_members;
    LONG m_references = 1;
};

struct WordState
{
    // Opened documents, by the path they were opened with; the last one
    // still open is the active document.
    struct Document
    {
        std::wstring path;
        bool open = true;
    };
    std::vector<std::shared_ptr<Document>> documents;
    bool quit = false;

    std::shared_ptr<Document> active() const
    {
        for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
            if ((*it)->open)
                return *it;
        }
        return nullptr;
    }
};

class DocumentObject : public Object
{
public:
    DocumentObject(std::shared_ptr<WordState> word, std::shared_ptr<WordState::Document> document)
        : Object({{L"SaveAs", 20, false,
                   {L"FileName", L"FileFormat", L"LockComments", L"Password", L"AddToRecentFiles", L"WritePassword",
                    L"ReadOnlyRecommended", L"EmbedTrueTypeFonts", L"SaveNativePictureFormat", L"SaveFormsData",
                    L"SaveAsAOCELetter", L"Encoding", L"InsertLineBreaks", L"AllowSubstitutions", L"LineEnding",
                    L"AddBiDiMarks"}},
                  {L"Close", 21, false, {L"SaveChanges", L"OriginalFormat", L"RouteDocument"}},
                  {L"ExportAsFixedFormat", 22, false,
                   {L"OutputFileName", L"ExportFormat", L"OpenAfterExport", L"OptimizeFor", L"Range", L"From", L"To",
                    L"Item", L"IncludeDocProps", L"KeepIRM", L"CreateBookmarks", L"DocStructureTags",
                    L"BitmapMissingFonts", L"UseISO19005_1", L"FixedFormatExtClassPtr"}}})
        , m_word(std::move(word))
        , m_document(std::move(document))
    {
    }

protected:
    std::wstring label() const override { return L"Document[" + m_document->path + L"]"; }

    HRESULT invoke(const Call &call, VARIANT *, EXCEPINFO *exception) override
    {
        log(call.text);
        if (!m_document->open || m_word->quit)
            return fail(exception, L"The object has been deleted.");
        const std::wstring member = call.member->name;
        const HRESULT scripted = scriptedFailure(member, m_document->path, exception);
        if (scripted != S_OK)
            return scripted;
        const std::vector<VARIANT> &a = call.arguments;
        if (member == L"SaveAs") {
            if (!isText(a[0]) || !isNumber(a[1]) || !(isEmpty(a[11]) || isNumber(a[11])))
                return DISP_E_TYPEMISMATCH;
            writeUtf8(a[0].bstrVal,
                      L"SaveAs FileFormat=" + valueText(a[1]) + L" Encoding=" + valueText(a[11]) + L" from "
                          + m_document->path + L"\n",
                      false);
            return S_OK;
        }
        if (member == L"ExportAsFixedFormat") {
            if (!isText(a[0]) || !isNumber(a[1]) || !(isEmpty(a[7]) || isNumber(a[7]))
                || !(isEmpty(a[10]) || isNumber(a[10])))
                return DISP_E_TYPEMISMATCH;
            writeUtf8(a[0].bstrVal, L"%PDF-1.7 stand-in from " + m_document->path + L"\n", false);
            return S_OK;
        }
        // Close
        if (!(isEmpty(a[0]) || isNumber(a[0])))
            return DISP_E_TYPEMISMATCH;
        m_document->open = false;
        return S_OK;
    }

private:
    std::shared_ptr<WordState> m_word;
    std::shared_ptr<WordState::Document> m_document;
};

class DocumentsObject : public Object
{
public:
    explicit DocumentsObject(std::shared_ptr<WordState> word)
        : Object({{L"Open", 10, false,
                   {L"FileName", L"ConfirmConversions", L"ReadOnly", L"AddToRecentFiles", L"PasswordDocument",
                    L"PasswordTemplate", L"Revert", L"WritePasswordDocument", L"WritePasswordTemplate", L"Format",
                    L"Encoding", L"Visible", L"OpenAndRepair", L"DocumentDirection", L"NoEncodingDialog",
                    L"XMLTransform"}}})
        , m_word(std::move(word))
    {
    }

protected:
    std::wstring label() const override { return L"Documents"; }

    HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) override
    {
        log(call.text);
        const std::vector<VARIANT> &a = call.arguments;
        if (!isText(a[0]) || !(isEmpty(a[2]) || isFlag(a[2])))
            return DISP_E_TYPEMISMATCH;
        const std::wstring path = a[0].bstrVal;
        const HRESULT scripted = scriptedFailure(L"Open", path, exception);
        if (scripted != S_OK)
            return scripted;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return fail(exception, L"Sorry, we couldn't find your file. (" + path + L")");
        auto document = std::make_shared<WordState::Document>();
        document->path = path;
        m_word->documents.push_back(document);
        return returnObject(result, new DocumentObject(m_word, document));
    }

private:
    std::shared_ptr<WordState> m_word;
};

class ApplicationObject : public Object
{
public:
    ApplicationObject()
        : Object({{L"Documents", 1, true, {}},
                  {L"ActiveDocument", 2, true, {}},
                  {L"Quit", 3, false, {L"SaveChanges", L"OriginalFormat", L"RouteDocument"}}})
        , m_word(std::make_shared<WordState>())
    {
        log(L"Application created");
    }

protected:
    std::wstring label() const override { return L"Application"; }

    void released() override { log(L"Application released"); }

    HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) override
    {
        log(call.text);
        const std::wstring member = call.member->name;
        if (m_word->quit)
            return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
        const HRESULT scripted = scriptedFailure(member, std::wstring(), exception);
        if (scripted != S_OK)
            return scripted;
        if (member == L"Documents")
            return returnObject(result, new DocumentsObject(m_word));
        if (member == L"ActiveDocument") {
            const auto active = m_word->active();
            if (!active)
                return fail(exception, L"This command is not available because no document is open.");
            return returnObject(result, new DocumentObject(m_word, active));
        }
        // Quit
        if (!(isEmpty(call.arguments[0]) || isNumber(call.arguments[0])))
            return DISP_E_TYPEMISMATCH;
        m_word->quit = true;
        return S_OK;
    }

private:
    std::shared_ptr<WordState> m_word;
};

class Factory : public IClassFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto *application = new ApplicationObject;
        const HRESULT hr = application->QueryInterface(riid, object);
        application->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

std::wstring moduleFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

bool setKey(const std::wstring &key, const wchar_t *name, const std::wstring &value)
{
    HKEY h;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                  DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_module = instance;
    return TRUE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void **object)
{
    if (!IsEqualCLSID(clsid, CLSID_WordStandIn))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return g_objects == 0 ? S_OK : S_FALSE;
}

// Registers "Word.Application" and, from WordStandIn.tlb beside this DLL,
// the type library.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + ClsidText;
    if (!setKey(L"Word.Application\\CLSID", nullptr, ClsidText) || !setKey(clsidKey, nullptr, L"Word stand-in")
        || !setKey(clsidKey + L"\\InprocServer32", nullptr, std::wstring(path, n))
        || !setKey(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment")
        || !setKey(clsidKey + L"\\ProgID", nullptr, L"Word.Application"))
        return SELFREG_E_CLASS;
    ITypeLib *library = nullptr;
    const HRESULT hr = LoadTypeLibEx((moduleFolder() + L"WordStandIn.tlb").c_str(), REGKIND_REGISTER, &library);
    if (FAILED(hr))
        return hr;
    library->Release();
    return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Word.Application");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + ClsidText).c_str());
    UnRegisterTypeLib(LIBID_Word, 8, 4, 0, SYS_WIN64);
    return S_OK;
}

} // extern "C"
