// The stand-in Word as a local COM server (WordStandInServer.exe), the way
// Word itself is one: every call crosses a process boundary, COM consults
// the message filters on both sides, and the server can hang, show a
// "dialog", crash or exit in the middle of a call (see WordObjects.cpp).
//
//   WordStandInServer -regserver [ProgID]
//                                    registers the server under ProgID
//                                    (default "Tarvel.WordStandIn.Local"),
//                                    and the type libraries beside it
//   WordStandInServer -unregserver [ProgID]
//   WordStandInServer -Embedding     as COM starts it: serves one
//                                    Application, and ends when it is let go

#include "WordObjects.h"

#include <oleauto.h>

#include <cwctype>
#include <string>

namespace {

// {5C2B8E31-7A44-4F0D-B1E6-2D9A6C3F8B52}
const CLSID CLSID_LocalStandIn = {0x5c2b8e31, 0x7a44, 0x4f0d, {0xb1, 0xe6, 0x2d, 0x9a, 0x6c, 0x3f, 0x8b, 0x52}};
const wchar_t ClsidText[] = L"{5C2B8E31-7A44-4F0D-B1E6-2D9A6C3F8B52}";
const wchar_t DefaultProgId[] = L"Tarvel.WordStandIn.Local";

// Word's own filter, in short: while a dialog is up or Word is still
// loading, calls from outside are refused as busy and the caller is asked
// to try again later.
class ServerMessageFilter : public IMessageFilter
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
            *object = static_cast<IMessageFilter *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO call) override
    {
        const bool automation = call && IsEqualIID(call->iid, IID_IDispatch);
        if (automation && WordObjects::isBusy()) {
            if (!m_refusedOnce)
                WordObjects::log(L"<busy>");
            m_refusedOnce = true;
            return SERVERCALL_RETRYLATER;
        }
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return DWORD(-1); }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }

private:
    bool m_refusedOnce = false;
};

ServerMessageFilter g_filter;

std::wstring option(const wchar_t *argument)
{
    std::wstring text = argument;
    while (!text.empty() && (text[0] == L'-' || text[0] == L'/'))
        text.erase(0, 1);
    for (wchar_t &c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

bool registerTypeLibrary(const std::wstring &folder, const wchar_t *file)
{
    ITypeLib *library = nullptr;
    if (FAILED(LoadTypeLibEx((folder + file).c_str(), REGKIND_REGISTER, &library)))
        return false;
    library->Release();
    return true;
}

bool registerServer(const std::wstring &progId)
{
    using WordObjects::setClassesKey;
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path, n);
    const std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + ClsidText;
    return setClassesKey(progId + L"\\CLSID", nullptr, ClsidText)
           && setClassesKey(clsidKey, nullptr, L"Word stand-in (local server)")
           && setClassesKey(clsidKey + L"\\LocalServer32", nullptr, L"\"" + program + L"\"")
           && setClassesKey(clsidKey + L"\\ProgID", nullptr, progId)
           && registerTypeLibrary(folder, L"WordStandIn.tlb") && registerTypeLibrary(folder, L"OfficeStandIn.tlb");
}

void unregisterServer(const std::wstring &progId)
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + ClsidText).c_str());
}

int serve()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    IMessageFilter *previous = nullptr;
    CoRegisterMessageFilter(&g_filter, &previous);
    WordObjects::setOnLastRelease([] { PostQuitMessage(0); });
    // One Application per process, as Word serves automation: the next
    // client starts a new server.
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(CLSID_LocalStandIn, WordObjects::classFactory(), CLSCTX_LOCAL_SERVER,
                                     REGCLS_SINGLEUSE, &cookie))) {
        CoUninitialize();
        return 1;
    }
    WordObjects::log(L"<serving>");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc > 1 ? option(argv[1]) : std::wstring();
    const std::wstring progId = argc > 2 ? argv[2] : DefaultProgId;
    if (mode == L"regserver")
        return registerServer(progId) ? 0 : 1;
    if (mode == L"unregserver") {
        unregisterServer(progId);
        return 0;
    }
    return serve();
}
