#include "engine/EngineWatchdog.h"

#include <QtTest>

#include <atomic>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that waits to be killed; killed and reaped with the object
// unless the test reaped it.
struct Sleeper
{
    pid_t pid = ::fork();
    Sleeper()
    {
        if (pid == 0) {
            for (;;)
                ::pause();
        }
    }
    ~Sleeper()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The next process made in this PID namespace gets `pid`, unless another
// one is made first.
bool makeNextPid(pid_t pid)
{
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray last = QByteArray::number(pid - 1);
    const bool ok = ::write(fd, last.constData(), size_t(last.size())) == last.size();
    ::close(fd);
    return ok;
}

} // namespace

class tst_EngineWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void killsAProcessThatOverruns();
    void killsAProcessOverItsBudget();
    void neverKillsAProcessThatTookAReapedOnesPid();
};

void tst_EngineWatchdog::killsAProcessThatOverruns()
{
    EngineWatchdog watchdog(nullptr);
    Sleeper child;
    QVERIFY(child.pid > 0);
    watchdog.arm(child.pid, 100);
    QTRY_COMPARE_WITH_TIMEOUT(watchdog.kill(), EngineWatchdog::TimeLimit, 30000);
    int status = 0;
    QCOMPARE(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = 0;
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(watchdog.disarm(), EngineWatchdog::TimeLimit);
}

void tst_EngineWatchdog::killsAProcessOverItsBudget()
{
    EngineWatchdog watchdog(nullptr);
    Sleeper child;
    QVERIFY(child.pid > 0);
    // Over from the third look on: the watch keeps looking while armed.
    std::atomic<int> looks{0};
    watchdog.arm(child.pid, 600000, [&looks]() { return ++looks >= 3; });
    QTRY_COMPARE_WITH_TIMEOUT(watchdog.kill(), EngineWatchdog::Budget, 30000);
    int status = 0;
    QCOMPARE(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = 0;
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(watchdog.disarm(), EngineWatchdog::Budget);
    // Not asked again once the watch has ended.
    const int after = looks;
    watchdog.arm(0, 100, [&looks]() { return ++looks > 0; });
    QCOMPARE(watchdog.disarm(), EngineWatchdog::NotKilled);
    QCOMPARE(int(looks), after);
}

// The engine may die and be reaped during a call, before the watch ends;
// its PID then goes to the next process made, which the watch must not
// kill at the deadline.
void tst_EngineWatchdog::neverKillsAProcessThatTookAReapedOnesPid()
{
    if (::geteuid() != 0)
        QSKIP("handing a PID on needs root (ns_last_pid)");
    EngineWatchdog watchdog(nullptr);
    pid_t reused = 0;
    {
        Sleeper engine;
        QVERIFY(engine.pid > 0);
        reused = engine.pid;
        watchdog.arm(engine.pid, 2000);
    }
    if (!makeNextPid(reused))
        QSKIP("ns_last_pid cannot be written here");
    Sleeper other;
    QVERIFY(other.pid > 0);
    if (other.pid != reused)
        QSKIP("could not reuse the PID: another process took it first");
    if (watchdog.kill() != EngineWatchdog::NotKilled)
        QSKIP("the deadline passed before the PID was reused");

    QTRY_COMPARE_WITH_TIMEOUT(watchdog.kill(), EngineWatchdog::TimeLimit, 30000);
    QCOMPARE(::kill(other.pid, 0), 0);
    int status = 0;
    QCOMPARE(::waitpid(other.pid, &status, WNOHANG), 0);
    QCOMPARE(watchdog.disarm(), EngineWatchdog::TimeLimit);
}

QTEST_GUILESS_MAIN(tst_EngineWatchdog)
#include "tst_enginewatchdog.moc"
