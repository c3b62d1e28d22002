#include "TestFiles.h"
#include "engine/ChildProcess.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

Q_DECLARE_METATYPE(ChildProcess::Wait)

using TestFiles::readAll;
using TestFiles::writeFile;

class tst_ChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void endIsDescribed_data();
    void endIsDescribed();
    void waitLeavesTheProcessRunning_data();
    void waitLeavesTheProcessRunning();
    void killTakesWhatItForked();

private:
    // Launches a shell script with `body`; the launcher's own options come
    // before the test's and are ignored.
    bool launch(ChildProcess &child, const QByteArray &body);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ChildProcess::initTestCase()
{
    // What a killed script forked comes to us, to be reaped and looked at.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void tst_ChildProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

bool tst_ChildProcess::launch(ChildProcess &child, const QByteArray &body)
{
    const QString program = m_dir->filePath(QStringLiteral("program"));
    if (!writeFile(program, "#!/bin/sh\nhere=${0%/*}\n" + body + '\n')
        || !QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return false;
    child.launch(program, QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("profile"))).toString(), m_dir->path(),
                 {QStringLiteral("--accept=pipe,name=unused")});
    return child.processId() > 0;
}

void tst_ChildProcess::endIsDescribed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("description");
    QTest::newRow("exit code 0") << QByteArray("exit 0") << 0 << QStringLiteral("退出码 0");
    QTest::newRow("exit code 81") << QByteArray("exit 81") << 81 << QStringLiteral("退出码 81");
    QTest::newRow("SIGKILL") << QByteArray("kill -KILL $$") << -1 << QStringLiteral("信号 9");
    QTest::newRow("SIGTERM") << QByteArray("kill -TERM $$") << -1 << QStringLiteral("信号 15");
}

void tst_ChildProcess::endIsDescribed()
{
    QFETCH(QByteArray, body);
    QFETCH(int, exitCode);
    QFETCH(QString, description);
    ChildProcess child;
    QVERIFY(launch(child, body));

    QCOMPARE(child.waitForExit(60000), ChildProcess::Wait::Exited);
    QVERIFY(!child.isRunning());
    QCOMPARE(child.processId(), 0);
    QCOMPARE(child.exitCode(), exitCode);
    QCOMPARE(child.exitDescription(), description);
    // Killing what has ended and been reaped changes nothing.
    child.kill();
    QCOMPARE(child.exitDescription(), description);
}

void tst_ChildProcess::waitLeavesTheProcessRunning_data()
{
    QTest::addColumn<int>("msecs");
    QTest::addColumn<int>("stopAtCall");
    QTest::addColumn<ChildProcess::Wait>("result");
    QTest::newRow("time limit") << 200 << 0 << ChildProcess::Wait::TimedOut;
    QTest::newRow("stop at once") << 600000 << 1 << ChildProcess::Wait::Stopped;
    QTest::newRow("stop while waiting") << 600000 << 3 << ChildProcess::Wait::Stopped;
}

// A wait that ends before the process does leaves it alone: the caller
// decides, and the object, when it goes, kills and reaps it.
void tst_ChildProcess::waitLeavesTheProcessRunning()
{
    QFETCH(int, msecs);
    QFETCH(int, stopAtCall);
    QFETCH(ChildProcess::Wait, result);
    pid_t pid = 0;
    {
        ChildProcess child;
        QVERIFY(launch(child, "exec sleep 600"));
        pid = static_cast<pid_t>(child.processId());
        int calls = 0;
        const auto stopRequested = [&]() { return ++calls == stopAtCall; };

        QCOMPARE(child.waitForExit(msecs, stopRequested), result);
        if (stopAtCall > 0)
            QCOMPARE(calls, stopAtCall);
        QVERIFY(child.isRunning());
        QCOMPARE(child.processId(), qint64(pid));
    }
    // Reaped as well: no zombie keeps the PID.
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
}

void tst_ChildProcess::killTakesWhatItForked()
{
    ChildProcess child;
    QVERIFY(launch(child, "sleep 600 &\n"
                          "echo $! > \"$here/helper.new\" && mv \"$here/helper.new\" \"$here/helper\"\n"
                          "wait"));
    const QString helperFile = m_dir->filePath(QStringLiteral("helper"));
    QCOMPARE(child.waitForExit(60000, [&]() { return QFileInfo::exists(helperFile); }), ChildProcess::Wait::Stopped);
    bool ok = false;
    const pid_t helper = readAll(helperFile).trimmed().toInt(&ok);
    QVERIFY(ok && helper > 0);
    // Kills and reaps the helper should the test fail.
    struct Reaper
    {
        pid_t pid;
        int status = 0;
        bool done = false;
        // Asked more than once by QTRY_VERIFY.
        bool reaped()
        {
            done = done || ::waitpid(pid, &status, WNOHANG) == pid;
            return done;
        }
        ~Reaper()
        {
            if (!reaped()) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper{helper};

    child.kill();
    QVERIFY(!child.isRunning());
    QCOMPARE(child.exitDescription(), QStringLiteral("信号 9"));
    // Orphaned by the script, the helper is ours to reap.
    QTRY_VERIFY_WITH_TIMEOUT(reaper.reaped(), 10000);
    QVERIFY(WIFSIGNALED(reaper.status));
    QCOMPARE(WTERMSIG(reaper.status), SIGKILL);
}

QTEST_GUILESS_MAIN(tst_ChildProcess)
#include "tst_childprocess.moc"
