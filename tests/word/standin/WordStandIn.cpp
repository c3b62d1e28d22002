// The stand-in Word as an in-process COM server (WordStandIn.dll),
// registered as "Word.Application" (or as WORDSTANDIN_PROGID says, WPS
// Writer's "KWPS.Application" say): the fast way to test what the engine
// asks of Word, the calls staying on the test's thread.

#include "WordObjects.h"

#include <olectl.h>

#include <string>

namespace {

// {7A1E4F52-3C0B-4D7E-9E55-6B0D9F7C2A11}
const CLSID CLSID_WordStandIn = {0x7a1e4f52, 0x3c0b, 0x4d7e, {0x9e, 0x55, 0x6b, 0x0d, 0x9f, 0x7c, 0x2a, 0x11}};
const wchar_t ClsidText[] = L"{7A1E4F52-3C0B-4D7E-9E55-6B0D9F7C2A11}";
const GUID LIBID_Word = {0x00020905, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID LIBID_Office = {0x2DF8D04C, 0x5BFA, 0x101B, {0xBD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0xDE, 0x52}};

HMODULE g_module = nullptr;

std::wstring moduleFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring progId()
{
    wchar_t text[256];
    const DWORD n = GetEnvironmentVariableW(L"WORDSTANDIN_PROGID", text, 256);
    return n > 0 && n < 256 ? std::wstring(text, n) : std::wstring(L"Word.Application");
}

HRESULT registerTypeLibrary(const std::wstring &file)
{
    ITypeLib *library = nullptr;
    const HRESULT hr = LoadTypeLibEx((moduleFolder() + file).c_str(), REGKIND_REGISTER, &library);
    if (SUCCEEDED(hr))
        library->Release();
    return hr;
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
    return WordObjects::classFactory()->QueryInterface(riid, object);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return WordObjects::liveObjects() == 0 ? S_OK : S_FALSE;
}

// Registers the ProgID and, from the .tlb files beside this DLL,
// Word's and Office's type libraries.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer()
{
    using WordObjects::setClassesKey;
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + ClsidText;
    if (!setClassesKey(progId() + L"\\CLSID", nullptr, ClsidText)
        || !setClassesKey(clsidKey, nullptr, L"Word stand-in")
        || !setClassesKey(clsidKey + L"\\InprocServer32", nullptr, std::wstring(path, n))
        || !setClassesKey(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment")
        || !setClassesKey(clsidKey + L"\\ProgID", nullptr, progId()))
        return SELFREG_E_CLASS;
    const HRESULT hr = registerTypeLibrary(L"WordStandIn.tlb");
    return FAILED(hr) ? hr : registerTypeLibrary(L"OfficeStandIn.tlb");
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId().c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + ClsidText).c_str());
    UnRegisterTypeLib(LIBID_Word, 8, 4, 0, SYS_WIN64);
    UnRegisterTypeLib(LIBID_Office, 2, 8, 0, SYS_WIN64);
    return S_OK;
}

} // extern "C"
