/*
 * Opens a process by its id, puts it into a new kill-on-close job and keeps a handle to each.
 * Moving hands both handles over and leaves the source empty; assignment and destruction let go
 * through release() without waiting.
 */
#include "WordProcessHold.h"

#include <utility>

WordProcessHold::WordProcessHold(DWORD pid)
{
    if (pid == 0)
        return;
    // SYNCHRONIZE is for the wait in release(); assigning to a job needs the other two rights.
    m_process = OpenProcess(SYNCHRONIZE | PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid);
    if (!m_process)
        return;
    m_job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (m_job
        && (!SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits)
            || !AssignProcessToJobObject(m_job, m_process))) {
        // The process is not in the job here, so closing it ends nothing; m_process stays open and
        // still pins the id.
        CloseHandle(m_job);
        m_job = nullptr;
    }
}

WordProcessHold::WordProcessHold(WordProcessHold &&other) noexcept
    : m_process(std::exchange(other.m_process, nullptr))
    , m_job(std::exchange(other.m_job, nullptr))
{
}

WordProcessHold &WordProcessHold::operator=(WordProcessHold &&other) noexcept
{
    if (this != &other) {
        release(0);
        m_process = std::exchange(other.m_process, nullptr);
        m_job = std::exchange(other.m_job, nullptr);
    }
    return *this;
}

WordProcessHold::~WordProcessHold()
{
    release(0);
}

void WordProcessHold::release(DWORD waitMs)
{
    if (m_process) {
        if (waitMs > 0)
            WaitForSingleObject(m_process, waitMs);
        CloseHandle(m_process);
        m_process = nullptr;
    }
    if (m_job) {
        // Closing the job's last handle ends a process still in it, so this must follow the wait.
        CloseHandle(m_job);
        m_job = nullptr;
    }
}
