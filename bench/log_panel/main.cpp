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

#include "public/Logger.h"
#include "widgets/LogTab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace {

constexpr int Slice = 10;
constexpr int MaxLogLine = 500;

QString message(int i)
{
    return QStringLiteral("第%1个文件 C:/docs/batch/report_%1.doc 已转换为 pdf").arg(i);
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

int runOne(int argc, char *argv[], const QString &path, int count)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;

    TarvelFormat window;
    auto *layout = new QVBoxLayout(&window);
    QTextBrowser *view = nullptr;
    LogTab *panel = nullptr;
    if (path == QLatin1String("baseline")) {
        view = new QTextBrowser(&window);
        view->document()->setMaximumBlockCount(MaxLogLine);
        layout->addWidget(view);
    } else {
        const bool capture = path != QLatin1String("info");
        panel = new LogTab(&window, MaxLogLine, dir.path(), capture);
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

    const QString last = message(count - 1);
    auto arrived = [view, &last] { return view->document()->lastBlock().text().contains(last); };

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

    clock.start();
    ticker.start();
    if (path == QLatin1String("logger")) {
        worker.reset(QThread::create([count] {
            for (int i = 0; i < count; ++i)
                logger.info(message(i));
        }));
        worker->start();
    } else {
        QTimer::singleShot(0, &app, sendSlice);
    }
    app.exec();
    if (worker)
        worker->wait();

    const double seconds = doneAt / 1000.0;
    std::sort(lateness.begin(), lateness.end());
    const qint64 worst = lateness.empty() ? 0 : lateness.back();
    const qint64 p99 = lateness.empty() ? 0 : lateness.at(lateness.size() * 99 / 100);
    std::printf("%s %d %.3f %.0f %lld %lld %ld %ld\n", qPrintable(path), count, seconds, count / seconds,
                static_cast<long long>(worst), static_cast<long long>(p99), startRss, peakRssKb());
    std::fflush(stdout);
    if (panel)
        panel->exit();
    return 0;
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
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            run.start(self, {path, QString::number(count)});
            if (!run.waitForFinished(-1) || run.exitCode() != 0) {
                std::printf("%s %d failed\n", qPrintable(path), count);
                return 1;
            }
            const QStringList f = QString::fromUtf8(run.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
            if (f.size() != 8) {
                std::printf("%s %d: unexpected output\n", qPrintable(path), count);
                return 1;
            }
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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3)
        return runOne(argc, argv, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]).toInt());
    return runAll(QString::fromLocal8Bit(argv[0]));
}
