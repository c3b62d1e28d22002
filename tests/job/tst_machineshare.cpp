/*
 * Checks how many cores, how much memory and how many engines a job may use, as MachineShare works
 * them out. The table-driven test builds a small fake root holding proc and cgroup files, reads it
 * with a given affinity and compares the three results. The numbers hang together: engines are the
 * cores, cut to one per 320 MiB of memory, and never below one. The last test leaves the fake root
 * and narrows the real affinity of the running process, putting it back before it judges the
 * result.
 */
#include "job/MachineShare.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

// /proc/meminfo with `kiB` available.
QByteArray meminfo(qint64 kiB)
{
    // MemTotal and MemFree differ from the values the rows pass for MemAvailable, so a reader that
    // took the wrong line would fail the memory rows. The figure is in KiB here, while the
    // expected memory is in bytes.
    return "MemTotal:       32768000 kB\nMemFree:         1000000 kB\nMemAvailable:   " + QByteArray::number(kiB)
           + " kB\nBuffers:           12345 kB\n";
}

// Plenty: no limit on the engines.
const QByteArray Plenty = meminfo(64 * 1024 * 1024);

} // namespace

class tst_MachineShare : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs readsTheShare() once for each row added here, matching the two by the _data
    // suffix.
    void readsTheShare_data();
    void readsTheShare();
    void followsTheAffinity();
};

void tst_MachineShare::readsTheShare_data()
{
    QTest::addColumn<int>("affinity");
    // "path=contents" below the fake root; a path not listed is missing.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("cores");
    // In bytes; -1 means that neither meminfo nor a group limit gave a figure, which is not the
    // same as 0, nothing left.
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<int>("engines");

    // The path after "0::" names the process's group below sys/fs/cgroup. The job and slice
    // prefixes must spell out that same path and its parent, or the limits in the rows would not
    // be found.
    const QString cgroup = QStringLiteral("proc/self/cgroup=0::/batch.slice/job\n");
    const QString job = QStringLiteral("sys/fs/cgroup/batch.slice/job/");
    const QString slice = QStringLiteral("sys/fs/cgroup/batch.slice/");
    const QString plenty = QStringLiteral("proc/meminfo=") + QString::fromLatin1(Plenty);
    // The ll suffix keeps the product, 2 to the power 36, from overflowing int.
    const qint64 plentyBytes = 64ll * 1024 * 1024 * 1024;

    QTest::newRow("quota of two cores") << 15 << QStringList{cgroup, plenty, job + "cpu.max=200000 100000\n"} << 2
                                        << plentyBytes << 2;
    QTest::newRow("no quota: the affinity") << 6 << QStringList{cgroup, plenty, job + "cpu.max=max 100000\n"} << 6
                                            << plentyBytes << 6;
    QTest::newRow("affinity 3 of 15") << 3 << QStringList{cgroup, plenty} << 3 << plentyBytes << 3;
    // cpu.max holds the quota and then the period: 150000 / 100000 is 1.5 cores, rounded up to 2.
    // In the next row 0.5 becomes 1.
    QTest::newRow("a fraction of a core counts") << 15 << QStringList{cgroup, plenty, job + "cpu.max=150000 100000"} << 2
                                             << plentyBytes << 2;
    QTest::newRow("half a core") << 15 << QStringList{cgroup, plenty, job + "cpu.max=50000 100000"} << 1 << plentyBytes
                                 << 1;
    QTest::newRow("quota above the affinity") << 2 << QStringList{cgroup, plenty, job + "cpu.max=800000 100000"} << 2
                                              << plentyBytes << 2;
    QTest::newRow("the parent's quota holds")
        << 15 << QStringList{cgroup, plenty, job + "cpu.max=max 100000", slice + "cpu.max=300000 100000"} << 3
        << plentyBytes << 3;
    QTest::newRow("the smallest quota on the way")
        << 15
        << QStringList{cgroup, plenty, job + "cpu.max=200000 100000", slice + "cpu.max=400000 100000",
                       "sys/fs/cgroup/cpu.max=800000 100000"}
        << 2 << plentyBytes << 2;
    QTest::newRow("unreadable quota") << 4 << QStringList{cgroup, plenty, job + "cpu.max=lots\n"} << 4 << plentyBytes
                                      << 4;
    // The quota of one core lies in the group's folder, but without proc/self/cgroup nothing leads
    // to it, so the affinity of 5 stands.
    QTest::newRow("missing cgroup file") << 5 << QStringList{plenty, job + "cpu.max=100000 100000"} << 5 << plentyBytes
                                         << 5;
    // A cgroup v1 machine names no unified group.
    QTest::newRow("no unified group") << 5
                                      << QStringList{"proc/self/cgroup=4:memory:/batch\n1:cpu:/batch\n", plenty,
                                                     job + "cpu.max=100000 100000"}
                                      << 5 << plentyBytes << 5;
    QTest::newRow("root group") << 5 << QStringList{"proc/self/cgroup=0::/\n", plenty, "sys/fs/cgroup/cpu.max=200000 100000"}
                                << 2 << plentyBytes << 2;

    // MemAvailable for two and a half engines of 320 MiB: 800 MiB.
    QTest::newRow("memory for only 2 engines")
        << 8 << QStringList{cgroup, "proc/meminfo=" + QString::fromLatin1(meminfo(819200))} << 8 << 838860800ll << 2;
    // 1 MiB holds no whole engine, yet the count stays at one so that the job can still run.
    QTest::newRow("memory for less than one engine")
        << 8 << QStringList{cgroup, "proc/meminfo=" + QString::fromLatin1(meminfo(1024))} << 8 << 1048576ll << 1;
    // 1 GiB allowed, 64 MiB in use: 960 MiB left, three engines.
    QTest::newRow("the group's memory limit")
        << 8 << QStringList{cgroup, plenty, job + "memory.max=1073741824\n", job + "memory.current=67108864\n"} << 8
        << 1006632960ll << 3;
    // 1 GiB allowed, all of it in use, 640 MiB of that inactive page cache.
    QTest::newRow("the group's inactive cache is left")
        << 8
        << QStringList{cgroup, plenty, job + "memory.max=1073741824\n", job + "memory.current=1073741824\n",
                       job + "memory.stat=anon 402653184\nfile 671088640\nactive_file 0\ninactive_file 671088640\n"}
        << 8 << 671088640ll << 2;
    // The job's own group has no limit, so its usage does not matter. The parent leaves 1024 - 704
    // = 320 MiB, exactly one engine.
    QTest::newRow("the parent's memory limit")
        << 8
        << QStringList{cgroup, plenty, job + "memory.max=max\n", job + "memory.current=67108864\n",
                       slice + "memory.max=1073741824\n", slice + "memory.current=738197504\n"}
        << 8 << 335544320ll << 1;
    QTest::newRow("no memory limit in the group")
        << 8 << QStringList{cgroup, plenty, job + "memory.max=max\n", job + "memory.current=67108864\n"} << 8
        << plentyBytes << 8;
    // 1 GiB allowed and 2 GiB in use would give a negative rest; it is held at 0, since a negative
    // value would read as unknown.
    QTest::newRow("over the group's limit") << 8
                                            << QStringList{cgroup, plenty, job + "memory.max=1073741824\n",
                                                           job + "memory.current=2147483648\n"}
                                            << 8 << 0ll << 1;
    // 2 GiB / 320 MiB is 6.4, so memory and not the 8 cores sets the count, even with no meminfo
    // at all.
    QTest::newRow("the group's limit without MemAvailable")
        << 8 << QStringList{cgroup, job + "memory.max=2147483648\n", job + "memory.current=0\n"} << 8 << 2147483648ll
        << 6;
    // Unknown memory puts no limit on the engines: they follow the cores.
    QTest::newRow("nothing says") << 4 << QStringList() << 4 << -1ll << 4;
    QTest::newRow("no cores at all") << 0 << QStringList() << 1 << -1ll << 1;
}

void tst_MachineShare::readsTheShare()
{
    QFETCH(int, affinity);
    QFETCH(QStringList, files);
    QFETCH(int, cores);
    QFETCH(qint64, memory);
    QFETCH(int, engines);
    // A new root for each row, so that no file of an earlier row is read where this one lists it
    // as missing.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString &file : files) {
        // Split at the first "=" only; whatever follows it is the file's contents, line breaks
        // included.
        const int equals = file.indexOf('=');
        QVERIFY(TestFiles::writeFile(root.filePath(file.left(equals)), file.mid(equals + 1).toUtf8()));
    }
    const MachineShare share = MachineShare::read(root.path(), affinity);
    QCOMPARE(share.cores(), cores);
    QCOMPARE(share.memory(), memory);
    QCOMPARE(share.engines(), engines);
}

// The running process: Qt counts every core of the machine, the share
// those the process may run on.
void tst_MachineShare::followsTheAffinity()
{
#ifdef Q_OS_LINUX
    cpu_set_t all;
    CPU_ZERO(&all);
    QCOMPARE(sched_getaffinity(0, sizeof(all), &all), 0);
    int first = 0;
    // Core 0 may be outside the allowed set, for instance in a container. The loop ends because a
    // running thread has at least one core allowed.
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    QCOMPARE(sched_setaffinity(0, sizeof(one), &one), 0);
    const MachineShare share = MachineShare::current();
    // Restored before the result is compared: a failing QCOMPARE returns at once and would leave
    // the process pinned to one core.
    QCOMPARE(sched_setaffinity(0, sizeof(all), &all), 0);
    QCOMPARE(share.cores(), 1);
    // At most, not equal: a CPU quota on the machine running the test may lower the share below
    // the affinity.
    QVERIFY(MachineShare::current().cores() <= CPU_COUNT(&all));
#else
    QSKIP("The affinity is read on Linux only");
#endif
}

QTEST_GUILESS_MAIN(tst_MachineShare)
#include "tst_machineshare.moc"
