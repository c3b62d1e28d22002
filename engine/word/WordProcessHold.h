#pragma once

#include <windows.h>

// Ties the Word a session started to this program: the process goes into a
// job object that kills what it holds when its last handle closes, and the
// program holds that handle. However the program ends (a second Ctrl-C, a
// crash, the task manager), its Word ends with it. Holding a handle on the
// process also keeps its process id from naming another process while the
// session may still end it.
//
// Only for a process the session itself started: the user's own Word is
// never held.
class WordProcessHold
{
public:
    WordProcessHold() = default;
    // 0 holds nothing. Where the system refuses (an old Windows that does
    // not nest jobs), the process is simply not held.
    explicit WordProcessHold(DWORD pid);
    WordProcessHold(const WordProcessHold &) = delete;
    WordProcessHold &operator=(const WordProcessHold &) = delete;
    WordProcessHold(WordProcessHold &&other) noexcept;
    WordProcessHold &operator=(WordProcessHold &&other) noexcept;
    // Lets go at once: a process still running is ended.
    ~WordProcessHold();

    // Waits up to waitMs for a Word that was told to quit to end by itself,
    // then lets go; what is still running then is ended.
    void release(DWORD waitMs);

private:
    HANDLE m_process = nullptr;
    HANDLE m_job = nullptr;
};
