#pragma once

#include <windows.h>

#include <optional>
#include <set>
#include <string>

// Tells which process a local COM server's new object lives in: the one
// process of the server's program that appeared while the object was
// created. Made before the creation, asked after it.
//
// No answer (0) when the class has no local server (an in-process one),
// when no process of it appeared (COM handed over one that was already
// running, perhaps the user's own Word) or when more than one did (another
// program started one at the same moment): then nobody can say which
// process is ours, and none may be ended as ours.
class ServerLaunchWatch
{
public:
    explicit ServerLaunchWatch(const CLSID &clsid);

    // The process that appeared since construction, or 0.
    DWORD newProcess() const;

    // The file name of a class's local server program ("WINWORD.EXE"),
    // empty when it has none.
    static std::wstring serverProgram(const CLSID &clsid);

private:
    // The processes of the server's program; none when the system cannot
    // say.
    std::optional<std::set<DWORD>> running() const;

    std::wstring m_program;
    std::optional<std::set<DWORD>> m_before;
};
