#pragma once

// What the tests of the Word engine's core share: checks that print what
// failed, files, a fresh folder per test, and the stand-in Word's
// registration, settings and call log. Plain C++ on the Windows API.

#include "WordError.h"
#include "WordSession.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace wordtest {

inline int g_passed = 0;
inline int g_failed = 0;
inline std::string g_test;

inline std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

inline std::wstring wide(const std::string &bytes)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), text.data(), size);
    return text;
}

inline void check(bool ok, const std::string &what)
{
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAIL [%s] %s\n", g_test.c_str(), what.c_str());
    }
}

inline void checkEqual(const std::wstring &actual, const std::wstring &expected, const std::string &what)
{
    check(actual == expected, what + "\n    actual:   " + utf8(actual) + "\n    expected: " + utf8(expected));
}

inline void checkLines(const std::vector<std::wstring> &actual, const std::vector<std::wstring> &expected,
                const std::string &what)
{
    std::wstring a, e;
    for (const auto &l : actual)
        a += L"\n      " + l;
    for (const auto &l : expected)
        e += L"\n      " + l;
    check(actual == expected, what + "\n    actual:" + utf8(a) + "\n    expected:" + utf8(e));
}

// The text of the WordError `f` throws, or "<no failure>".
inline std::wstring failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const WordError &e) {
        return e.text();
    }
    return L"<no failure>";
}

inline std::wstring readFile(const std::wstring &path)
{
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return L"<missing>";
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        bytes.append(buffer, n);
    CloseHandle(h);
    return wide(bytes);
}

inline void writeFile(const std::wstring &path, const std::string &bytes)
{
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    if (h != INVALID_HANDLE_VALUE) {
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
        CloseHandle(h);
    }
    check(h != INVALID_HANDLE_VALUE, "create " + utf8(path));
}

inline std::wstring exeFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

inline std::wstring g_work;

// A fresh folder under the test's own work folder.
inline std::wstring newFolder(const std::wstring &name)
{
    static int counter = 0;
    const std::wstring folder = g_work + L"\\" + std::to_wstring(++counter) + L" " + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

inline const GUID LIBID_Word = {0x00020905, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline const GUID LIBID_Office = {0x2DF8D04C, 0x5BFA, 0x101B, {0xBD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0xDE, 0x52}};

// The ProgID the stand-in is registered as and the sessions start: Word's,
// unless WORDTEST_PROGID names another (readProgId). Any other stands for
// WPS Writer, which registers no type library of Word's or Office's: the
// stand-in's are removed after each registration, and the sessions take
// the constants' documented values.
inline std::wstring g_progId;

inline void readProgId(const std::wstring &fallback)
{
    wchar_t text[256];
    const DWORD n = GetEnvironmentVariableW(L"WORDTEST_PROGID", text, 256);
    g_progId = n > 0 && n < 256 ? std::wstring(text, n) : fallback;
}

inline bool asWps()
{
    return !g_progId.empty() && g_progId.find(L"WPS") != std::wstring::npos;
}

inline void removeWordLibrariesForWps()
{
    if (!asWps())
        return;
    UnRegisterTypeLib(LIBID_Word, 8, 4, 0, SYS_WIN64);
    UnRegisterTypeLib(LIBID_Office, 2, 8, 0, SYS_WIN64);
}

inline WordSession::TypeLibrary typeLibrary()
{
    return asWps() ? WordSession::TypeLibrary::Optional : WordSession::TypeLibrary::Required;
}

// A session on the tests' ProgID.
inline WordSession newSession()
{
    return WordSession(g_progId, typeLibrary());
}

// The stand-in Word server: its registration and its call log.
class StandIn
{
public:
    StandIn()
    {
        m_module = LoadLibraryW((exeFolder() + L"WordStandIn.dll").c_str());
        if (!m_module) {
            std::printf("cannot load WordStandIn.dll\n");
            std::exit(2);
        }
        m_register = reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(m_module, "DllRegisterServer")));
        m_unregister =
            reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(m_module, "DllUnregisterServer")));
    }
    // The in-process server, as "Word.Application" or as WPS (asWps()),
    // and the type libraries (not for WPS).
    bool registerServer()
    {
        SetEnvironmentVariableW(L"WORDSTANDIN_PROGID", asWps() ? g_progId.c_str() : nullptr);
        const bool registered = m_register && SUCCEEDED(m_register());
        removeWordLibrariesForWps();
        return registered;
    }
    void unregisterServer()
    {
        SetEnvironmentVariableW(L"WORDSTANDIN_PROGID", asWps() ? g_progId.c_str() : nullptr);
        m_unregister();
    }

    // Starts a new log; failures as WORDSTANDIN_FAIL rules; a local server
    // that is busy for busyMs after it started.
    void reset(const std::wstring &failures = std::wstring(), DWORD busyMs = 0)
    {
        m_log = g_work + L"\\standin.log";
        DeleteFileW(m_log.c_str());
        SetEnvironmentVariableW(L"WORDSTANDIN_LOG", m_log.c_str());
        SetEnvironmentVariableW(L"WORDSTANDIN_FAIL", failures.empty() ? nullptr : failures.c_str());
        SetEnvironmentVariableW(L"WORDSTANDIN_BUSY_MS", busyMs ? std::to_wstring(busyMs).c_str() : nullptr);
    }
    std::vector<std::wstring> log() const
    {
        std::vector<std::wstring> lines;
        const std::wstring text = readFile(m_log);
        if (text == L"<missing>")
            return lines;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find(L'\n', start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
        return lines;
    }

private:
    using Entry = HRESULT(STDAPICALLTYPE *)();
    HMODULE m_module = nullptr;
    Entry m_register = nullptr;
    Entry m_unregister = nullptr;
    std::wstring m_log;
};

inline StandIn *g_standIn = nullptr;

// Registers the stand-in's Word and Office type libraries in place of the
// ones there: with Word's values, or with shifted ones.
inline bool registerTypeLibraries(bool shifted)
{
    UnRegisterTypeLib(LIBID_Word, 8, 4, 0, SYS_WIN64);
    UnRegisterTypeLib(LIBID_Office, 2, 8, 0, SYS_WIN64);
    for (const std::wstring name : {L"Word", L"Office"}) {
        ITypeLib *library = nullptr;
        const std::wstring file = exeFolder() + name + L"StandIn" + (shifted ? L"Shifted" : L"") + L".tlb";
        if (FAILED(LoadTypeLibEx(file.c_str(), REGKIND_REGISTER, &library)))
            return false;
        library->Release();
    }
    return true;
}

// What a start asks of Word (with Word's values): its object, then that it
// ask nothing.
inline const std::vector<std::wstring> StartCalls = {L"Application created", L"Application.DisplayAlerts = 0",
                                              L"Application.AutomationSecurity = 3", L"Application.Visible = False"};

// Documents.Open as the session calls it; the stand-in hides the password.
inline std::wstring openCall(const std::wstring &path, bool readOnly)
{
    return L"Documents.Open(\"" + path + L"\", ConfirmConversions=False" + (readOnly ? L", ReadOnly=True" : L"")
           + L", AddToRecentFiles=False, PasswordDocument=***)";
}

// The calls with which the session accepts a document's tracked changes,
// before a text save or an export without markup.
inline std::vector<std::wstring> acceptCalls(const std::wstring &path)
{
    return {L"Document[" + path + L"].TrackRevisions = False", L"Document[" + path + L"].AcceptAllRevisions()"};
}

inline std::vector<std::wstring> joined(std::vector<std::wstring> first, const std::vector<std::wstring> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}


// Runs one test; a failure it did not expect counts as one failed check.
inline void run(const std::function<void()> &test)
{
    try {
        test();
    } catch (const WordError &e) {
        check(false, "unexpected failure: " + utf8(e.text()));
    } catch (const std::exception &e) {
        check(false, std::string("unexpected exception: ") + e.what());
    }
}

} // namespace wordtest
