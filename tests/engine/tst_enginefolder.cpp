#include "EngineFolderSandbox.h"
#include "TestFiles.h"
#include "engine/EngineFolder.h"

#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using TestFiles::writeFile;

namespace {

enum Lock { NoLock, FreeLock, HeldLock };

// Closes a lock file the test holds, whatever becomes of the case.
struct HeldFile
{
    int fd = -1;
    ~HeldFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool ageByTwoMinutes(const QString &path)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 120;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

class tst_EngineFolder : public QObject
{
    Q_OBJECT

private slots:
    void sweep_data();
    void sweep();
    void liveFolderOutlastsASweepAndTakesItsPipes();
};

void tst_EngineFolder::sweep_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("livePid");
    QTest::addColumn<int>("lock");
    QTest::addColumn<bool>("old");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("swept");
    const QString engine = QStringLiteral("tarvel-engine");
    const QString converter = QStringLiteral("tarvel-convert");
    // The lock alone tells whether the owner lives.
    QTest::newRow("free lock, PID in use") << engine << true << int(FreeLock) << false << false << true;
    QTest::newRow("converter's, free lock") << converter << false << int(FreeLock) << false << false << true;
    QTest::newRow("held lock, PID not in use") << engine << false << int(HeldLock) << false << false << false;
    QTest::newRow("converter's, held lock") << converter << false << int(HeldLock) << false << false << false;
    // Without a lock: the PID and a minute's age.
    QTest::newRow("no lock, PID not in use, old") << engine << false << int(NoLock) << true << false << true;
    QTest::newRow("no lock, PID not in use, new") << engine << false << int(NoLock) << false << false << false;
    QTest::newRow("no lock, PID in use, old") << engine << true << int(NoLock) << true << false << false;
    QTest::newRow("link to a folder with a free lock") << engine << false << int(FreeLock) << false << true << false;
}

// A new folder sweeps the folders of owners that are gone, with the pipes
// they hold the names of, and nothing else.
void tst_EngineFolder::sweep()
{
    QFETCH(QString, kind);
    QFETCH(bool, livePid);
    QFETCH(int, lock);
    QFETCH(bool, old);
    QFETCH(bool, link);
    QFETCH(bool, swept);

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    EngineFolderSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // PID 1 is in use in every PID namespace.
    const qint64 pid = livePid ? 1 : EngineFolderSandbox::deadPid();
    const QString name = QStringLiteral("%1-%2-AbC123").arg(kind).arg(pid);
    const QString path = sandbox.root() + QLatin1Char('/') + name;
    const QString folder = link ? elsewhere.filePath(name) : path;
    QVERIFY(writeFile(folder + QStringLiteral("/profile/user/registrymodifications.xcu"), "<x/>"));

    const QString ipc = EngineFolder::singleInstancePipeName(
        QUrl::fromLocalFile(path + QStringLiteral("/profile")).toString(QUrl::FullyEncoded));
    const QString uno = QStringLiteral("tarvel_%1_00000000000000ab").arg(pid);
    // A pipe whose name has a PID not in use, of a folder that is not here:
    // nothing tells whether its engine lives.
    const QString stray = QStringLiteral("tarvel_%1_00000000000000cd").arg(EngineFolderSandbox::deadPid());
    HeldFile held;
    if (lock != NoLock) {
        QVERIFY(writeFile(folder + QStringLiteral("/lock"), QByteArray()));
        QVERIFY(writeFile(folder + QStringLiteral("/pipes"), (ipc + QLatin1Char('\n') + uno + QLatin1Char('\n')).toUtf8()));
    }
    if (lock == HeldLock) {
        // Another open file of the same lock file stands for the owner.
        held.fd = ::open(QFile::encodeName(folder + QStringLiteral("/lock")).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held.fd >= 0);
        QCOMPARE(::flock(held.fd, LOCK_EX | LOCK_NB), 0);
    }
    if (link)
        QVERIFY(QFile::link(folder, path));
    if (old)
        QVERIFY(ageByTwoMinutes(folder));
    for (const QString &pipe : {ipc, uno, stray})
        QVERIFY(EngineFolderSandbox::makeSocketFile(sandbox.pipePath(pipe)));
    const QStringList pipesBefore = EngineFolderSandbox::entries(sandbox.pipeFolder());

    EngineFolder fresh(EngineFolder::Engine);
    QVERIFY2(fresh.isValid(), qPrintable(fresh.errorString()));

    QStringList folders{QFileInfo(fresh.path()).fileName()};
    QStringList pipes = pipesBefore;
    const auto removed = [&](const QString &pipe) { pipes.removeOne(QFileInfo(sandbox.pipePath(pipe)).fileName()); };
    if (!swept) {
        folders << name;
    } else {
        removed(ipc);
        // A folder of a version without locks has no record of its UNO pipe.
        if (lock != NoLock)
            removed(uno);
    }
    folders.sort();
    QCOMPARE(EngineFolderSandbox::entries(sandbox.root()), folders);
    QCOMPARE(EngineFolderSandbox::entries(sandbox.pipeFolder()), pipes);
    if (link)
        QVERIFY(QFileInfo(folder + QStringLiteral("/lock")).isFile());
}

// The owner holds its folder against any sweep, and removes it with the
// pipes it recorded and the single-instance pipe of its profile.
void tst_EngineFolder::liveFolderOutlastsASweepAndTakesItsPipes()
{
    EngineFolderSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString other = sandbox.pipePath(QStringLiteral("SingleOfficeIPC_0"));
    QVERIFY(EngineFolderSandbox::makeSocketFile(other));
    QString path;
    {
        EngineFolder folder(EngineFolder::Converter);
        QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
        path = folder.path();
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("tarvel-convert-%1-").arg(::getpid())));
        QVERIFY(folder.recordPipe(QStringLiteral("tarvel_1_00000000000000ef")));
        QVERIFY(EngineFolderSandbox::makeSocketFile(sandbox.pipePath(QStringLiteral("tarvel_1_00000000000000ef"))));
        QVERIFY(EngineFolderSandbox::makeSocketFile(
            sandbox.pipePath(EngineFolder::singleInstancePipeName(folder.profileUrl()))));

        EngineFolder::removeStale();
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(EngineFolderSandbox::entries(sandbox.pipeFolder()).size(), 3);
    }
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(EngineFolderSandbox::entries(sandbox.root()), QStringList());
    QCOMPARE(EngineFolderSandbox::entries(sandbox.pipeFolder()), QStringList{QFileInfo(other).fileName()});
}

QTEST_GUILESS_MAIN(tst_EngineFolder)
#include "tst_enginefolder.moc"
