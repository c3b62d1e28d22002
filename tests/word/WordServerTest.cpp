// Tests of the Word engine's core against Word in a process of its own: the
// stand-in Word as a local COM server (standin/WordStandInServer.cpp), run
// under wine. What users of Word automation meet most is a Word that stops
// answering: each case is a list of three documents whose second one makes
// Word hang, show a dialog nobody sees, crash or refuse it, and checks that
// it costs that document only.
//
// A hung call is ended the way the conversion job ends it at its time limit
// or at a stop: Word's process, as the session names it, is terminated from
// another thread. The moment to do it is told by the stand-in's log (it
// writes "<hang>" or "<dialog shown>" before it stops answering), not
// guessed.
//
// Prints one line per check that fails and ends with "N passed, N failed".

#include "ComApartment.h"
#include "WordError.h"
#include "WordSession.h"
#include "WordTestSupport.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wordtest;
using Clock = std::chrono::steady_clock;

// Unless WORDTEST_PROGID names another (WPS Writer's).
const wchar_t LocalProgId[] = L"Tarvel.WordStandIn.Local";
const wchar_t ServerProgram[] = L"WordStandInServer.exe";

// Runs the stand-in server program with one argument and waits for it.
DWORD runServerProgram(const std::wstring &argument)
{
    std::wstring command = L"\"" + exeFolder() + ServerProgram + L"\" " + argument;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

bool registerLocalServer()
{
    std::wstring command = L"\"" + exeFolder() + ServerProgram + L"\" -regserver " + g_progId;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 0;
}

// The stand-in server processes that are running.
std::set<DWORD> serverProcesses()
{
    std::set<DWORD> pids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return pids;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, ServerProgram) == 0)
            pids.insert(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return pids;
}

// Waits, up to timeoutMs, for what `done` looks for to come true.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        Sleep(20);
    }
    return true;
}

bool logHas(const std::wstring &line)
{
    const std::vector<std::wstring> log = g_standIn->log();
    return std::find(log.begin(), log.end(), line) != log.end();
}

void endProcess(DWORD pid)
{
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

// Ends Word's process once the stand-in has written `marker`, as the job's
// watchdog would at a time limit, and notes when.
class Killer
{
public:
    Killer(DWORD pid, std::wstring marker)
        : m_thread([this, pid, marker] {
            m_sawMarker = waitFor([&] { return logHas(marker); }, 60000);
            m_killedAt = Clock::now();
            endProcess(pid);
        })
    {
    }
    ~Killer() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool sawMarker() const { return m_sawMarker; }
    Clock::time_point killedAt() const { return m_killedAt; }

private:
    bool m_sawMarker = false;
    Clock::time_point m_killedAt;
    std::thread m_thread;
};

struct Outcome
{
    bool converted = false;
    std::wstring failure;
    bool wordGone = false;
    DWORD server = 0;
};

// One document as the job takes it: open, save or export, close.
Outcome convertOne(WordSession &session, const std::wstring &folder, const std::wstring &name, bool pdf,
                   const std::wstring &marker)
{
    Outcome outcome;
    const std::wstring source = folder + L"\\" + name + L".doc";
    const std::wstring output = folder + L"/" + name + (pdf ? L".pdf" : L".txt");
    std::unique_ptr<Killer> killer;
    Clock::time_point returned;
    try {
        if (!marker.empty())
            killer = std::make_unique<Killer>(session.processId(), marker);
        if (pdf) {
            const WordSession::Document document = session.openForExport(source);
            outcome.server = session.processId();
            session.exportAsPdf(document, output);
            session.closeWithoutSaving(document);
        } else {
            session.openForSaving(source);
            outcome.server = session.processId();
            session.saveActiveAs(output, 7, 65001);
            session.closeActive();
        }
        outcome.converted = readFile(output) != L"<missing>";
    } catch (const WordError &e) {
        returned = Clock::now();
        outcome.failure = e.text();
        outcome.wordGone = e.wordGone();
    }
    if (killer) {
        killer->join();
        check(killer->sawMarker(), "the stand-in stopped answering on " + utf8(name));
        // The job's stop waits 3 s before it ends Word: the call has to be
        // back within the 2 s left of its 5.
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(returned - killer->killedAt());
        check(!outcome.failure.empty() && late.count() < 2000,
              "the call returns soon after Word is ended: " + std::to_string(late.count()) + " ms");
    }
    return outcome;
}

enum class Expect { Converted, WordGone, WordsMessage };

struct Case
{
    const char *name;
    bool pdf;
    std::wstring rule;
    // The log line after which Word is ended; empty: it is not.
    std::wstring marker;
    // What becomes of b.doc.
    Expect second;
    DWORD busyMs = 0;
    // b.doc is protected with this password.
    std::string password;
};

void runCase(const Case &c)
{
    g_test = std::string("local server: ") + c.name;
    const std::wstring folder = newFolder(L"local");
    writeFile(folder + L"\\a.doc", "x");
    writeFile(folder + L"\\b.doc", c.password.empty() ? "x" : "PASSWORD " + c.password + "\n");
    writeFile(folder + L"\\c.doc", "x");
    g_standIn->reset(c.rule, c.busyMs);

    Outcome a, b, cc;
    {
        WordSession session = newSession();
        session.initialiseThread();
        session.loadTypeLibrary();
        session.start();
        check(session.processId() != 0 && serverProcesses().count(session.processId()),
              "the session names the server process it started: " + std::to_string(session.processId()));
        a = convertOne(session, folder, L"a", c.pdf, std::wstring());
        b = convertOne(session, folder, L"b", c.pdf, c.marker);
        cc = convertOne(session, folder, L"c", c.pdf, std::wstring());
        checkEqual(failureOf([&] { c.pdf ? session.quitWithoutSaving() : session.quit(); }), L"<no failure>", "quit");
    }
    check(a.converted && a.failure.empty(), "a.doc converted: " + utf8(a.failure));
    check(cc.converted && cc.failure.empty(), "c.doc converted: " + utf8(cc.failure));
    switch (c.second) {
    case Expect::Converted:
        check(b.converted && b.failure.empty(), "b.doc converted: " + utf8(b.failure));
        check(cc.server == a.server, "one server for the whole list");
        break;
    case Expect::WordGone:
        check(!b.converted && b.wordGone, "b.doc fails with Word gone: " + utf8(b.failure));
        check(cc.server != 0 && cc.server != a.server, "c.doc converted on a new server");
        break;
    case Expect::WordsMessage:
        checkEqual(b.failure,
                   L"Microsoft Word：The password is incorrect. Word cannot open the document. (" + folder
                       + L"\\b.doc)",
                   "b.doc fails at once with Word's message");
        check(!b.wordGone && cc.server == a.server, "Word goes on with c.doc");
        break;
    }
    if (c.busyMs)
        check(logHas(L"<busy>"), "the server refused calls while busy, and they were tried again");
    check(waitFor([] { return serverProcesses().empty(); }, 10000), "no stand-in process is left");
}

const std::vector<Case> Cases = {
    {"hang in Open", false, L"Open|b.doc|hang", L"<hang>", Expect::WordGone, 0, ""},
    {"hang in SaveAs", false, L"SaveAs|b.doc|hang", L"<hang>", Expect::WordGone, 0, ""},
    {"hang while a text save accepts the changes", false, L"AcceptAllRevisions|b.doc|hang", L"<hang>",
     Expect::WordGone, 0, ""},
    {"hang in ExportAsFixedFormat", true, L"ExportAsFixedFormat|b.doc|hang", L"<hang>", Expect::WordGone, 0, ""},
    {"a dialog in Open", true, L"Open|b.doc|dialog", L"<dialog shown>", Expect::WordGone, 0, ""},
    {"a crash in SaveAs", false, L"SaveAs|b.doc|crash", L"", Expect::WordGone, 0, ""},
    {"Word exits in Open", true, L"Open|b.doc|exit", L"", Expect::WordGone, 0, ""},
    {"a password-protected document", false, L"", L"", Expect::WordsMessage, 0, "secret"},
    {"a busy server that recovers", false, L"", L"", Expect::Converted, 1500, ""},
};

// A Word that was running before the session started (the user's) is
// never named as the session's, so nothing ends it.
void testRunningWordIsNotOurs()
{
    g_test = "a Word already running";
    g_standIn->reset();
    const DWORD users = runServerProgram(L"-Embedding");
    check(users != 0, "a server started beforehand");
    check(waitFor([&] { return serverProcesses().count(users) > 0; }, 10000), "it runs");
    // Until it has offered its class, COM would start another one.
    check(waitFor([] { return logHas(L"<serving>"); }, 10000), "it serves");
    {
        WordSession session = newSession();
        session.initialiseThread();
        session.start();
        check(session.processId() == 0, "the session does not take it for its own: "
                                              + std::to_string(session.processId()));
        session.quit();
    }
    endProcess(users);
    check(waitFor([] { return serverProcesses().empty(); }, 10000), "no stand-in process is left");
}

} // namespace

int wmain()
{
    // What failed shows at once, even in a run that a hang cuts short.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    g_work = std::wstring(temp) + L"tarvel word server " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(g_work.c_str(), nullptr);

    readProgId(LocalProgId);
    std::printf("as %s\n", utf8(g_progId).c_str());
    StandIn standIn;
    g_standIn = &standIn;
    g_test = "registration";
    check(standIn.registerServer(), "type libraries registered");
    check(registerLocalServer(), "local server registered");
    removeWordLibrariesForWps();

    ComApartment apartment;
    for (const Case &c : Cases)
        run([&] { runCase(c); });
    run(testRunningWordIsNotOurs);

    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
