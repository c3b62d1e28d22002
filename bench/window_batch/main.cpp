// How late the window's GUI thread answers during a long batch on the real
// engines: the window converts a folder of N documents (copies of the test
// suite's sample.docx, with a large document every 500th, which holds the
// ordered messages back while the other engines go on, so that hundreds of
// lines reach the log at once), while a 10 ms timer on the GUI thread
// records how late each of its ticks comes. Prints one Markdown row: the
// documents, engines, seconds, documents/s, the lateness's median, 99th
// percentile and worst, the ticks later than 200 ms, and the GUI process's
// peak memory.
//
//   bench_window_batch [documents] [large-document]
//
// documents: 10000 by default. large-document: a .docx to put every 500th
// (none by default). Runs the window offscreen in a scratch folder of its
// own, with its settings there.

#include "gui/ConversionQueue.h"
#include "gui/TarvelFormat.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QPushButton *buttonNamed(QWidget *window, const QString &label)
{
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int documents = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const QString large = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    const QString folder = scratch.filePath(QStringLiteral("docs"));
    QDir().mkpath(folder);
    const QString sample = QStringLiteral(TARVEL_TEST_DATA "/sample.docx");
    for (int i = 0; i < documents; ++i) {
        const QString source = !large.isEmpty() && i % 500 == 250 ? large : sample;
        if (!QFile::copy(source, QStringLiteral("%1/%2.docx").arg(folder).arg(i, 5, 10, QLatin1Char('0'))))
            return 1;
    }
    QDir::setCurrent(scratch.path());

    TarvelFormat window;
    window.show();
    window.openPath(folder);
    auto *queue = window.findChild<ConversionQueue *>();
    QPushButton *button = buttonNamed(&window, QStringLiteral("文件夹中docx转成txt"));
    if (!queue || !button)
        return 1;

    std::vector<qint64> lateness;
    lateness.reserve(size_t(documents) * 4);
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        lateness.push_back(qMax<qint64>(0, sinceTick.elapsed() - 10));
        sinceTick.restart();
    });
    QElapsedTimer batch;
    QObject::connect(queue, &ConversionQueue::batchEnded, &app, [&]() {
        ticker.stop();
        const double seconds = batch.elapsed() / 1000.0;
        std::sort(lateness.begin(), lateness.end());
        const auto at = [&](double share) {
            return lateness.empty() ? 0 : lateness[std::min(lateness.size() - 1, size_t(share * lateness.size()))];
        };
        const long over = std::count_if(lateness.begin(), lateness.end(), [](qint64 ms) { return ms > 200; });
        std::printf("| %d | %.1f | %.1f | %lld | %lld | %lld | %ld | %ld |\n", documents, seconds, documents / seconds,
                    static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)),
                    static_cast<long long>(lateness.empty() ? 0 : lateness.back()), over, peakKilobytes() / 1024);
        std::fflush(stdout);
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    std::printf("| documents | seconds | documents/s | lateness p50 ms | p99 ms | worst ms | ticks over 200 ms | GUI peak MB |\n"
                "|---|---|---|---|---|---|---|---|\n");
    QTimer::singleShot(0, &window, [&]() {
        batch.start();
        sinceTick.start();
        ticker.start();
        button->click();
    });
    return app.exec();
}
