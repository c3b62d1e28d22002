// Throughput, event-loop stalls and memory of the log panel under a long
// batch. Without arguments it runs every path at 10,000 and 100,000 messages,
// each in a process of its own (the shared logger is configured once per
// process, and peak memory is per process), and prints a table. "stall" is
// the worst lateness of a 10 ms timer while the messages flow; on a machine
// shared with other work, compare it with the baseline's and the 99th
// percentile, which show what the scheduler adds:
//
//   bench_log_panel                         all paths, both counts
//   bench_log_panel <path> <count>          one run; path is one of
//                                           baseline, info, cout, logger
//
// baseline: QTextBrowser::append with the panel's block limit (500);
// info:     LogTab::Info from the GUI thread;
// cout:     std::cout captured by the panel, panel level 10 (DEBUG tab);
// logger:   logger.info from a worker thread, captured, INFO tab.
// The GUI-thread paths send in slices of 10 from the event loop, so that
// its timers get their turn as they would between a caller's messages.
//
//   bench_log_panel bursts [runs]           the burst path, 10,000 documents,
//                                           without and with log files, each
//                                           `runs` times (3), and the medians
//   bench_log_panel burst <documents> [logs]  one run of it
//
// burst:    what the window logs for each document (its path, "完成！" and
//           its output, or its path and a red error line that the ERROR tab
//           shows too), queued from a worker thread onto the GUI thread in
//           bursts of 200 to 2,000 lines, as when a document that timed out
//           releases the lines held behind it. The worker waits until a
//           burst has been taken and 50 ms more before the next. With
//           "logs", the panel also writes its log files.

#include "public/Logger.h"
#include "widgets/LogTab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace {

constexpr int Slice = 10;
constexpr int MaxLogLine = 500;
constexpr int BurstGapMs = 50;

QString message(int i)
{
    return QStringLiteral("第%1个文件 C:/docs/batch/report_%1.doc 已转换为 pdf").arg(i);
}

// One line the window gives the panel: INFO, and red INFO plus ERROR for a
// document that failed.
struct WindowLine
{
    QString text;
    bool failed = false;
};

// Every 20th document fails.
std::vector<WindowLine> windowLines(int documents)
{
    std::vector<WindowLine> lines;
    lines.reserve(static_cast<size_t>(documents) * 3);
    for (int i = 0; i < documents; ++i) {
        const QString source = QStringLiteral("/home/user/文档/项目资料/2023年度报告/第%1组/季度报告_财务部_%2.doc").arg(i / 100).arg(i);
        lines.push_back({source, false});
        if (i % 20 == 19) {
            lines.push_back({QStringLiteral("转换失败：%1：文件已损坏，无法打开").arg(source), true});
            continue;
        }
        lines.push_back({QStringLiteral("完成！"), false});
        lines.push_back({QString(source).replace(QStringLiteral(".doc"), QStringLiteral(".pdf")), false});
    }
    return lines;
}

void deliver(LogTab *panel, const WindowLine &line)
{
    if (!line.failed) {
        panel->Info(line.text);
        return;
    }
    panel->Info(line.text, QStringLiteral("#ff0000"));
    panel->Error(line.text);
}

long currentRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The main window's class name names the panel's settings section.
class TarvelFormat : public QWidget
{
};

int runOne(int argc, char *argv[], const QString &path, int count, bool withLogFiles)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;

    const bool bursts = path == QLatin1String("burst");
    TarvelFormat window;
    auto *layout = new QVBoxLayout(&window);
    QTextBrowser *view = nullptr;
    LogTab *panel = nullptr;
    if (path == QLatin1String("baseline")) {
        view = new QTextBrowser(&window);
        view->document()->setMaximumBlockCount(MaxLogLine);
        layout->addWidget(view);
    } else {
        const bool capture = path != QLatin1String("info") && !bursts;
        const QString logDir = withLogFiles ? dir.filePath(QStringLiteral("log")) : QString();
        panel = new LogTab(&window, MaxLogLine, dir.path(), capture, logDir);
        layout->addWidget(panel);
        if (path == QLatin1String("cout")) {
            panel->setLogLevel(10);
            panel->setCurrentIndex(3);
            view = qobject_cast<QTextBrowser *>(panel->widget(3));
        } else {
            view = qobject_cast<QTextBrowser *>(panel->widget(0));
        }
    }
    window.resize(600, 400);
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        app.processEvents();

    const std::vector<WindowLine> lines = bursts ? windowLines(count) : std::vector<WindowLine>();
    const QString last = bursts ? lines.back().text : message(count - 1);
    std::atomic<bool> allSent{!bursts};
    auto arrived = [view, &last, &allSent] {
        return allSent && view->document()->lastBlock().text().contains(last);
    };

    std::function<void(int)> send;
    if (path == QLatin1String("baseline"))
        send = [view](int i) { view->append(message(i)); };
    else if (path == QLatin1String("info"))
        send = [panel](int i) { panel->Info(message(i)); };
    else if (path == QLatin1String("cout"))
        send = [](int i) { std::cout << message(i).toStdString() << std::endl; };

    const long startRss = currentRssKb();
    QElapsedTimer clock;
    qint64 lastTick = 0;
    std::vector<qint64> lateness;
    lateness.reserve(1 << 16);
    qint64 doneAt = -1;

    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.elapsed();
        lateness.push_back(now - lastTick - 10);
        lastTick = now;
        if (doneAt < 0 && arrived()) {
            doneAt = now;
            app.quit();
        }
    });

    std::unique_ptr<QThread> worker;
    int next = 0;
    std::function<void()> sendSlice = [&] {
        const int end = qMin(count, next + Slice);
        for (; next < end; ++next)
            send(next);
        if (next < count)
            QTimer::singleShot(0, &app, sendSlice);
    };

    // The worker posts a whole burst before it looks whether the GUI thread
    // has taken the previous one, so that each burst waits in the queue at
    // once, one queued call a line.
    QSemaphore taken;
    auto sendBursts = [&] {
        quint32 seed = 1;
        size_t at = 0;
        while (at < lines.size()) {
            seed = seed * 1103515245u + 12345u;
            const size_t size = 200 + (seed >> 8) % 1801;
            const size_t end = std::min(lines.size(), at + size);
            for (; at < end; ++at) {
                const WindowLine line = lines[at];
                QMetaObject::invokeMethod(panel, [panel, line] { deliver(panel, line); }, Qt::QueuedConnection);
            }
            QMetaObject::invokeMethod(panel, [&taken] { taken.release(); }, Qt::QueuedConnection);
            taken.acquire();
            QThread::msleep(BurstGapMs);
        }
        allSent = true;
    };

    clock.start();
    ticker.start();
    if (path == QLatin1String("logger")) {
        worker.reset(QThread::create([count] {
            for (int i = 0; i < count; ++i)
                logger.info(message(i));
        }));
        worker->start();
    } else if (bursts) {
        worker.reset(QThread::create(sendBursts));
        worker->start();
    } else {
        QTimer::singleShot(0, &app, sendSlice);
    }
    app.exec();
    if (worker)
        worker->wait();

    if (bursts && view->document()->blockCount() != MaxLogLine) {
        std::fprintf(stderr, "burst: the INFO tab holds %d lines, not %d\n", view->document()->blockCount(),
                     MaxLogLine);
        return 3;
    }
    const double seconds = doneAt / 1000.0;
    std::sort(lateness.begin(), lateness.end());
    const qint64 worst = lateness.empty() ? 0 : lateness.back();
    const qint64 p99 = lateness.empty() ? 0 : lateness.at(lateness.size() * 99 / 100);
    const auto over200 = lateness.end() - std::upper_bound(lateness.begin(), lateness.end(), 200);
    std::printf("%s %d %.3f %.0f %lld %lld %ld %ld %ld\n", qPrintable(path), count, seconds, count / seconds,
                static_cast<long long>(worst), static_cast<long long>(p99), startRss, peakRssKb(),
                static_cast<long>(over200));
    std::fflush(stdout);
    if (panel)
        panel->exit();
    return 0;
}

// One run in a process of its own: the fields runOne prints, or empty.
QStringList runChild(const QString &self, const QStringList &arguments)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(self, arguments);
    if (!run.waitForFinished(-1) || run.exitCode() != 0) {
        std::printf("%s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return {};
    }
    const QStringList f = QString::fromUtf8(run.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (f.size() != 9) {
        std::printf("%s: unexpected output\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return {};
    }
    return f;
}

int runAll(const QString &self)
{
    const QStringList paths{QStringLiteral("baseline"), QStringLiteral("info"), QStringLiteral("cout"),
                            QStringLiteral("logger")};
    std::printf("%-9s %8s %8s %11s %9s %11s %14s %12s\n", "path", "messages", "seconds", "messages/s",
                "stall ms", "p99 late ms", "RSS before KB", "peak RSS KB");
    for (const int count : {10000, 100000}) {
        double baselineRate = 0;
        for (const QString &path : paths) {
            const QStringList f = runChild(self, {path, QString::number(count)});
            if (f.isEmpty())
                return 1;
            const double rate = f.at(3).toDouble();
            if (path == QLatin1String("baseline"))
                baselineRate = rate;
            std::printf("%-9s %8s %8s %11s %9s %11s %14s %12s   %3.0f%% of baseline\n", qPrintable(f.at(0)),
                        qPrintable(f.at(1)), qPrintable(f.at(2)), qPrintable(f.at(3)), qPrintable(f.at(4)),
                        qPrintable(f.at(5)), qPrintable(f.at(6)), qPrintable(f.at(7)), 100.0 * rate / baselineRate);
            std::fflush(stdout);
        }
    }
    return 0;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

int runBursts(const QString &self, int runs)
{
    constexpr int Documents = 10000;
    std::printf("%-12s %4s %9s %8s %11s %12s %12s\n", "path", "run", "documents", "seconds", "worst ms",
                "p99 late ms", "late >200 ms");
    for (const bool withLogFiles : {false, true}) {
        const QString name = withLogFiles ? QStringLiteral("burst+logs") : QStringLiteral("burst");
        QStringList arguments{QStringLiteral("burst"), QString::number(Documents)};
        if (withLogFiles)
            arguments << QStringLiteral("logs");
        QVector<double> seconds, worst, p99, over200;
        for (int run = 1; run <= runs; ++run) {
            const QStringList f = runChild(self, arguments);
            if (f.isEmpty())
                return 1;
            seconds << f.at(2).toDouble();
            worst << f.at(4).toDouble();
            p99 << f.at(5).toDouble();
            over200 << f.at(8).toDouble();
            std::printf("%-12s %4d %9d %8s %11s %12s %12s\n", qPrintable(name), run, Documents, qPrintable(f.at(2)),
                        qPrintable(f.at(4)), qPrintable(f.at(5)), qPrintable(f.at(8)));
            std::fflush(stdout);
        }
        std::printf("%-12s %4s %9d %8.3f %11.0f %12.0f %12.0f\n", qPrintable(name), "med", Documents,
                    median(seconds), median(worst), median(p99), median(over200));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("bursts"))
        return runBursts(QString::fromLocal8Bit(argv[0]), argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3);
    if (argc == 3 || argc == 4) {
        const bool withLogFiles = argc == 4 && QString::fromLocal8Bit(argv[3]) == QLatin1String("logs");
        return runOne(argc, argv, mode, QString::fromLocal8Bit(argv[2]).toInt(), withLogFiles);
    }
    return runAll(QString::fromLocal8Bit(argv[0]));
}
