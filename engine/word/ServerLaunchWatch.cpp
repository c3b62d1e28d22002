/*
 * Finds the process a COM class's local server started by comparing two process lists. The
 * constructor reads the program's file name from the registry and lists the processes that bear
 * it; newProcess() lists them again and looks for an id the first list lacks. The watch must
 * therefore exist before the object is created and be asked afterwards. A list that could not be
 * taken is nullopt, unlike an empty one, and makes the answer 0.
 */
#include "ServerLaunchWatch.h"

#include <objbase.h>
#include <tlhelp32.h>

#include <cwctype>

namespace {

std::wstring lowered(std::wstring text)
{
    for (wchar_t &c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

} // namespace

// running() reads m_program, which is set first because the class declares it before m_before.
ServerLaunchWatch::ServerLaunchWatch(const CLSID &clsid)
    : m_program(serverProgram(clsid))
    , m_before(running())
{
}

DWORD ServerLaunchWatch::newProcess() const
{
    const std::optional<std::set<DWORD>> after = running();
    if (!m_before || !after)
        return 0;
    DWORD found = 0;
    for (const DWORD pid : *after) {
        if (m_before->count(pid))
            continue;
        // With {10} before, {10, 20} now gives 20, but {10, 20, 30} gives 0.
        if (found)
            return 0;
        found = pid;
    }
    return found;
}

std::wstring ServerLaunchWatch::serverProgram(const CLSID &clsid)
{
    wchar_t clsidText[64];
    if (!StringFromGUID2(clsid, clsidText, 64))
        return std::wstring();
    const std::wstring key = L"CLSID\\" + std::wstring(clsidText) + L"\\LocalServer32";
    wchar_t value[2048];
    DWORD size = sizeof value;
    // RRF_RT_REG_SZ takes a REG_EXPAND_SZ value too, expanded.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::wstring();
    // A command line: the program, quoted or not, then its switches
    // ("C:\PROGRA~1\...\WINWORD.EXE /Automation").
    std::wstring command = value;
    std::wstring program;
    if (!command.empty() && command[0] == L'"') {
        program = command.substr(1, command.find(L'"', 1) - 1);
    } else {
        // An unquoted path may hold spaces, so the extension marks its end: in "C:\Program
        // Files\W.EXE /Automation" it is found at 18, and the first 22 characters are the program.
        const size_t exe = lowered(command).find(L".exe");
        program = exe == std::wstring::npos ? command.substr(0, command.find(L' ')) : command.substr(0, exe + 4);
    }
    const size_t slash = program.find_last_of(L"\\/");
    return slash == std::wstring::npos ? program : program.substr(slash + 1);
}

std::optional<std::set<DWORD>> ServerLaunchWatch::running() const
{
    if (m_program.empty())
        return std::nullopt;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::set<DWORD> pids;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, m_program.c_str()) == 0)
            pids.insert(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return pids;
}
