#include "cli/CommandLine.h"
#include "cli/ParentConsole.h"
#include "cli/StandardDescriptors.h"
#include "gui/TarvelFormat.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

namespace {

void nameApplication()
{
    // The user's configuration folder and --version are named after these.
    QCoreApplication::setApplicationName(QStringLiteral("tarvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVEL_VERSION));
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything is opened, the application object included.
    StandardDescriptors::openClosed();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (CommandLine::startsWindow(arguments)) {
#ifdef Q_OS_WIN
        // Sized in logical pixels, scaled to Windows' display setting (125 %,
        // 150 %: its DPI), fractions too: otherwise only the text grows, and
        // the log panel gives up its lines to it. Not on X11, where Qt would
        // take a scale from the monitor's reported size (1.04 on a plain
        // screen); Linux desktops set Qt's scale for their programs.
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
        QApplication app(argc, argv);
        nameApplication();
        TarvelFormat window;
        // "Open with Tarvel": the path waits in the field for a button.
        const QStringList paths = CommandLine::windowPaths(arguments);
        if (!paths.isEmpty())
            window.openPath(paths.first());
        window.show();
        return app.exec();
    }
    // The command line needs no display.
    attachParentConsole();
    QCoreApplication app(argc, argv);
    nameApplication();
    CommandLine commandLine(QCoreApplication::arguments());
    return commandLine.exec();
}
