// Times the folder scan (getFiles) against `find DIR -name '*.docx' -type f`
// on a tree of 100,000 files in 1,000 folders, both with a warm cache.
//
//   bench_folder_scan [runs] [folder]     default 15 runs, a folder under
//                                         the temporary folder
//
// The tree is made on the first run and kept for later ones: 10 folders of
// 99 subfolders, each of the 1,000 holding 100 files. Names mix ASCII and
// Chinese, and hidden lock files stand among the documents, so that the
// scan decodes and compares what a user's folder would make it. The two
// are timed alternately, after one warm-up run each; find writes to the
// null device and its time includes starting it, which the line "spawn"
// (find on an empty folder) shows.

#include "public/PathUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int Groups = 10;
constexpr int SubfoldersPerGroup = 99;
constexpr int FilesPerFolder = 100;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        std::exit(1);
    }
}

QString fileName(int i)
{
    static const char *const extensions[] = {".docx", ".docx", ".docx", ".docx", ".doc", ".doc", ".pdf", ".pdf", ".txt"};
    const QString stem = i % 4 == 0 ? QStringLiteral("季度报告 %1").arg(i) : QStringLiteral("report-%1").arg(i);
    if (i % 20 == 9)
        return QStringLiteral(".~lock.") + stem + QStringLiteral(".docx#");
    if (i % 20 == 19)
        return QLatin1Char('.') + stem + QStringLiteral(".docx");
    return stem + QLatin1String(extensions[i % 10]);
}

void fillFolder(const QString &folder)
{
    check(QDir().mkpath(folder), "make a folder of the tree");
    for (int i = 0; i < FilesPerFolder; ++i) {
        QFile file(folder + QLatin1Char('/') + fileName(i));
        check(file.open(QIODevice::WriteOnly), "make a file of the tree");
    }
}

// The tree under `base`/tree, made unless a completed one is there.
QString ensureTree(const QString &base)
{
    const QString tree = base + QStringLiteral("/tree");
    const QString complete = base + QStringLiteral("/complete");
    if (QFile::exists(complete))
        return tree;
    std::printf("making %d files in %d folders under %s ...\n", Groups * (SubfoldersPerGroup + 1) * FilesPerFolder,
                Groups * (SubfoldersPerGroup + 1), qPrintable(tree));
    std::fflush(stdout);
    check(!QFileInfo::exists(tree) || QDir(tree).removeRecursively(), "remove an incomplete tree");
    for (int g = 0; g < Groups; ++g) {
        const QString group = tree + QStringLiteral("/组 %1").arg(g);
        fillFolder(group);
        for (int s = 0; s < SubfoldersPerGroup; ++s)
            fillFolder(group + QStringLiteral("/sub-%1").arg(s));
    }
    QFile marker(complete);
    check(marker.open(QIODevice::WriteOnly), "mark the tree complete");
    return tree;
}

QStringList findOutput(const QString &tree)
{
    QProcess find;
    find.start(QStringLiteral("find"), {tree, QStringLiteral("-name"), QStringLiteral("*.docx"), QStringLiteral("-type"), QStringLiteral("f")});
    check(find.waitForFinished(-1) && find.exitCode() == 0, "run find");
    return QString::fromUtf8(find.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void runFind(const QString &tree)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {tree, QStringLiteral("-name"), QStringLiteral("*.docx"), QStringLiteral("-type"), QStringLiteral("f")});
    check(find.waitForFinished(-1) && find.exitStatus() == QProcess::NormalExit && find.exitCode() == 0, "run find");
}

double cpuMillis(int who)
{
    rusage usage;
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Wall time and CPU time of one step; `who` says whose CPU time counts:
// this process's, or that of the children it waited for.
struct Times
{
    std::vector<double> wall;
    std::vector<double> cpu;
};

void measure(Times &times, int who, const std::function<void()> &step)
{
    const double cpuBefore = cpuMillis(who);
    QElapsedTimer timer;
    timer.start();
    step();
    times.wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    times.cpu.push_back(cpuMillis(who) - cpuBefore);
}

struct Summary
{
    double min;
    double median;
};

Summary summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {times.front(), median};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    check(runs > 0, "runs must be a positive number");
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath() + QStringLiteral("/tarvel-folder-scan");
    const QString tree = ensureTree(base);

    // The scan must find what find finds before its time means anything.
    QStringList scanned = getFiles(tree, QStringLiteral(".docx"));
    QStringList found = findOutput(tree);
    std::printf("scan finds %d files, find %d\n", int(scanned.size()), int(found.size()));
    scanned.sort();
    found.sort();
    check(scanned == found, "the scan and find find the same files");

    QTemporaryDir empty;
    check(empty.isValid(), "make an empty folder");
    runFind(empty.path());

    Times scanTimes;
    Times findTimes;
    Times spawnTimes;
    int kept = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so neither always follows the other.
        const auto scan = [&] {
            measure(scanTimes, RUSAGE_SELF, [&] { kept += getFiles(tree, QStringLiteral(".docx")).size(); });
        };
        const auto find = [&] { measure(findTimes, RUSAGE_CHILDREN, [&] { runFind(tree); }); };
        if (i % 2) {
            find();
            scan();
        } else {
            scan();
            find();
        }
        measure(spawnTimes, RUSAGE_CHILDREN, [&] { runFind(empty.path()); });
    }
    check(kept == runs * scanned.size(), "every scan finds the same files");

    std::printf("%d runs each, warm cache; CPU time is user + system\n", runs);
    const auto line = [](const char *name, const Times &times, const char *note) {
        const Summary wall = summarise(times.wall);
        const Summary cpu = summarise(times.cpu);
        std::printf("%-6s wall min %7.1f ms  median %7.1f ms   CPU min %7.1f ms  median %7.1f ms%s\n", name, wall.min,
                    wall.median, cpu.min, cpu.median, note);
    };
    line("scan", scanTimes, "");
    line("find", findTimes, "");
    line("spawn", spawnTimes, "  (find on an empty folder)");
    const double scanWall = summarise(scanTimes.wall).median;
    const double findWall = summarise(findTimes.wall).median;
    std::printf("ratio scan/find  wall median %.2f   CPU median %.2f   wall median, find's start taken off %.2f\n",
                scanWall / findWall, summarise(scanTimes.cpu).median / summarise(findTimes.cpu).median,
                scanWall / (findWall - summarise(spawnTimes.wall).median));
    return 0;
}
