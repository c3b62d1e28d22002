/*
 * Plays a scripted office engine: calls are reported to the shared script, and perform() turns the
 * script's answer into a normal return, a hang or a death. Open documents live in a table from
 * handle to path, with one handle marked active, and the document calls check it only after
 * perform() has returned. A script that hangs also gets a real idle child process from start(), so
 * a blocked call ends when something outside kills that child. Once dead, an engine stays dead,
 * and every later call through perform() throws.
 */
#include "FakeOfficeEngine.h"

#include "engine/OfficeEngineError.h"

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using Op = FakeOfficeScript::Operation;

namespace {

#ifdef Q_OS_WIN
// Ends its processes when the test's last handle on it closes, so that an
// idle process goes with a test that dies.
HANDLE idleProcessJob()
{
    // Created once, on first use, and never closed by hand, so the handle lasts as long as the
    // test process. It is null if creation failed, which callers have to check.
    static const HANDLE job = [] {
        const HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created)
            ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return created;
    }();
    return job;
}
#endif

} // namespace

FakeOfficeEngine::FakeOfficeEngine(std::shared_ptr<FakeOfficeScript> script, int number)
    : m_script(std::move(script))
    , m_number(number)
{
}

FakeOfficeEngine::~FakeOfficeEngine()
{
    endProcess();
    m_script->engineDestroyed();
}

void FakeOfficeEngine::perform(const FakeOfficeScript::Call &call)
{
    // Recorded before the check for a dead engine, so the script also sees calls made after the
    // death.
    const FakeOfficeScript::Effect effect = m_script->record(call);
    if (m_dead)
        throw OfficeEngineError(QStringLiteral("fake engine has died"), true);
    // Without a child there is nothing to wait for, so a hang then passes as a normal return.
    if (effect == FakeOfficeScript::Hang && m_pid > 0) {
        // Like an engine that keeps a call busy: only killing the process
        // ends it.
        waitForProcess();
        m_dead = true;
        throw OfficeEngineError(QStringLiteral("fake engine was killed"), true);
    }
    if (effect == FakeOfficeScript::Die) {
        m_dead = true;
        endProcess();
        throw OfficeEngineError(QStringLiteral("fake engine died"), true);
    }
}

void FakeOfficeEngine::endProcess()
{
    // Makes repeated calls harmless, as when quit() is followed by the destructor. On POSIX it
    // also matters because kill() with pid 0 would signal the test's whole process group.
    if (m_pid <= 0)
        return;
#ifdef Q_OS_WIN
    ::TerminateProcess(m_process, 1);
#else
    ::kill(static_cast<pid_t>(m_pid), SIGKILL);
#endif
    waitForProcess();
}

void FakeOfficeEngine::startIdleProcess()
{
#ifdef Q_OS_WIN
    // A suspended copy of this program runs no code until it is ended.
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A length equal to MAX_PATH means the path was cut off, so it counts as a failure just like
    // 0.
    if (length == 0 || length == MAX_PATH
        || !::CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                             &process))
        throw OfficeEngineError(QStringLiteral("fake engine: cannot start a process"));
    if (const HANDLE job = idleProcessJob())
        ::AssignProcessToJobObject(job, process.hProcess);
    ::CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_pid = static_cast<long>(process.dwProcessId);
#else
    // Taken before the fork so the child can compare. If the parent ended before prctl() took
    // effect, no death signal would come, and the changed parent id tells the child to exit by
    // itself.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // It goes with the thread that started it at the latest.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(0);
        // pause() returns after a handled signal, so the loop keeps the child from running on into
        // the test's code.
        for (;;)
            ::pause();
    }
    if (pid < 0)
        throw OfficeEngineError(QStringLiteral("fake engine: cannot fork"));
    m_pid = pid;
#endif
}

void FakeOfficeEngine::waitForProcess()
{
#ifdef Q_OS_WIN
    ::WaitForSingleObject(m_process, INFINITE);
    ::CloseHandle(m_process);
    m_process = nullptr;
#else
    int status = 0;
    // Blocks until the child has ended and reaps it, so no zombie stays behind. A wait interrupted
    // by a signal is taken up again.
    while (::waitpid(static_cast<pid_t>(m_pid), &status, 0) < 0 && errno == EINTR) {
    }
#endif
    // Forgotten at once, because the system may give the number to another process that a later
    // endProcess() would then kill.
    m_pid = 0;
}

qint64 FakeOfficeEngine::processId() const
{
    return m_pid;
}

bool FakeOfficeEngine::convertAlone(const QString &path, const QString &fileName, int fileFormat, int, int,
                                    const std::function<bool()> &)
{
    FakeOfficeScript::Call c = call(FakeOfficeScript::ConvertAlone, path);
    c.fileName = fileName;
    c.fileFormat = fileFormat;
    // Goes to the script directly, not through perform(), so this works on a dead engine too and
    // no hang or death applies.
    m_script->record(c);
    return m_script->rescues(path);
}

FakeOfficeScript::Call FakeOfficeEngine::call(FakeOfficeScript::Operation operation, const QString &document) const
{
    FakeOfficeScript::Call result;
    result.operation = operation;
    result.document = document;
    return result;
}

QString FakeOfficeEngine::documentPath(Document document) const
{
    // A handle that is not in the table gives an empty path here, not an error; callers do their
    // own check.
    if (document == ActiveDocument)
        return m_open.value(m_active);
    return m_open.value(document);
}

void FakeOfficeEngine::initialiseThread()
{
    m_script->record(call(FakeOfficeScript::InitialiseThread));
}

void FakeOfficeEngine::loadTypeLibrary()
{
    m_script->record(call(FakeOfficeScript::LoadTypeLibrary));
}

void FakeOfficeEngine::start()
{
    m_script->record(call(FakeOfficeScript::Start));
    const QString failure = m_script->startFailure(m_number);
    if (!failure.isEmpty())
        throw OfficeEngineError(failure);
    // A second start keeps the child it already has; starting another would lose track of the
    // first.
    if (!m_script->hangs() || m_pid > 0)
        return;
    startIdleProcess();
}

void FakeOfficeEngine::openForSaving(const QString &path)
{
    perform(call(FakeOfficeScript::OpenForSaving, path));
    // Reached only if perform() did not throw, so a failed open uses up no handle. Opening for
    // saving and then for export gives handles 1 and 2, and 1 stays active.
    m_active = m_nextHandle++;
    m_open.insert(m_active, path);
}

OfficeEngine::Document FakeOfficeEngine::openForExport(const QString &path)
{
    perform(call(FakeOfficeScript::OpenForExport, path));
    const Document document = m_nextHandle++;
    m_open.insert(document, path);
    return document;
}

void FakeOfficeEngine::saveActiveAs(const QString &fileName, int fileFormat, int codePage)
{
    FakeOfficeScript::Call c = call(FakeOfficeScript::SaveActiveAs, documentPath(ActiveDocument));
    c.fileName = fileName;
    c.fileFormat = fileFormat;
    c.codePage = codePage;
    perform(c);
    if (!m_open.contains(m_active))
        throw OfficeEngineError(QStringLiteral("fake engine: no active document"));
}

void FakeOfficeEngine::closeActive()
{
    perform(call(FakeOfficeScript::CloseActive, documentPath(ActiveDocument)));
    if (!m_open.remove(m_active))
        throw OfficeEngineError(QStringLiteral("fake engine: no active document"));
    m_active = ActiveDocument;
}

void FakeOfficeEngine::exportAsPdf(Document document, const QString &fileName)
{
    FakeOfficeScript::Call c = call(FakeOfficeScript::ExportAsPdf, documentPath(document));
    c.fileName = fileName;
    perform(c);
    if (!m_open.contains(document))
        throw OfficeEngineError(QStringLiteral("fake engine: no such document"));
}

void FakeOfficeEngine::setPdfOptions(const PdfOptions &options)
{
    m_script->notePdfOptions(options);
}

void FakeOfficeEngine::closeWithoutSaving(Document document)
{
    // Resolved to a real handle first, so closing the active document by its number also clears
    // the active mark: with 1 active, passing 1 or ActiveDocument ends the same way.
    const Document target = document == ActiveDocument ? m_active : document;
    perform(call(FakeOfficeScript::CloseWithoutSaving, documentPath(document)));
    if (!m_open.remove(target))
        throw OfficeEngineError(QStringLiteral("fake engine: no such document"));
    if (target == m_active)
        m_active = ActiveDocument;
}

void FakeOfficeEngine::quit()
{
    // Cleared first, so no document stays open even if perform() throws. When it throws for a hang
    // or a death, the child has already ended and skipping endProcess() leaves nothing running.
    m_open.clear();
    perform(call(FakeOfficeScript::Quit));
    endProcess();
}

void FakeOfficeEngine::quitWithoutSaving()
{
    m_open.clear();
    perform(call(FakeOfficeScript::QuitWithoutSaving));
    endProcess();
}
