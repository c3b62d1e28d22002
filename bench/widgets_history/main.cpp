// Times a LineEditWithHistory over a long history: loading it, listing it
// on Tab, filtering it while typing, confirming one more text and saving
// it on Exit. "A visible pause" is taken as 100 ms, the time after which a
// user notices that typing lags.
//
//   bench_widgets_history [entries]     default 10000
//
// Runs with any Qt platform; QT_QPA_PLATFORM=offscreen needs no display.

#include "widgets/LineEditWithHistory.h"

#include "public/Logger.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cstdio>
#include <functional>
#include <sstream>

namespace {

double millis(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    std::ostringstream sink;
    logger.configure(Logger::DEBUG, &sink);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("LineEditWithHistory.ini"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write("[other]\r\nk=v\r\n\r\n[历史记录]\r\n");
        for (int i = 0; i < count; ++i)
            out.write(QStringLiteral("%1=/srv/项目/报告 %2.docx\r\n").arg(i).arg(i, 6, 10, QLatin1Char('0')).toUtf8());
        out.write("\r\n");
    }

    LineEditWithHistory *edit = nullptr;
    const double load = millis([&] { edit = new LineEditWithHistory(nullptr, QStringLiteral("历史记录"), file); });
    edit->show();
    edit->setFocus();
    QCoreApplication::processEvents();

    const double tab = millis([&] {
        QTest::keyClick(edit, Qt::Key_Tab);
        QCoreApplication::processEvents();
    });
    const bool listed = static_cast<QLineEdit *>(edit)->completer()->popup()->model()->rowCount() == count;
    static_cast<QLineEdit *>(edit)->completer()->popup()->hide();

    edit->clear();
    const double type = millis([&] {
        QTest::keyClicks(edit, QStringLiteral("/srv"));
        QCoreApplication::processEvents();
    });
    static_cast<QLineEdit *>(edit)->completer()->popup()->hide();

    edit->setText(QStringLiteral("/srv/new entry"));
    const double confirm = millis([&] { QTest::keyClick(edit, Qt::Key_Return); });
    const double save = millis([&] { edit->Exit(); });
    delete edit;

    LineEditWithHistory reloaded(nullptr, QStringLiteral("历史记录"), file);
    const bool roundTrip = reloaded.history().size() == count + 1;

    std::printf("entries %d, file %lld bytes\n", count, QFileInfo(file).size());
    std::printf("%-34s %9.1f ms\n", "load (construct)", load);
    std::printf("%-34s %9.1f ms  (%s)\n", "Tab lists all", tab, listed ? "all listed" : "NOT ALL LISTED");
    std::printf("%-34s %9.1f ms\n", "type 4 characters, filtered", type);
    std::printf("%-34s %9.1f ms\n", "Return adds one", confirm);
    std::printf("%-34s %9.1f ms  (%s)\n", "Exit saves", save, roundTrip ? "reloads whole" : "RELOAD DIFFERS");
    return listed && roundTrip ? 0 : 1;
}
