#include "FileManager.h"

#include "Logger.h"
#include "PathUtil.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#if defined(Q_OS_WIN)
#include <QProcess>
#elif defined(TARVEL_HAVE_QTDBUS)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace {

FileManager::Function &functionSlot()
{
    static FileManager::Function function;
    return function;
}

bool openFolder(const QString &folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

#if defined(Q_OS_WIN)
bool selectFile(const QString &file)
{
    // "/select," and the path as two arguments: explorer takes no quoted
    // "/select,C:\a b\c.pdf" as one, and a path with a space is quoted.
    return QProcess::startDetached(QStringLiteral("explorer.exe"),
                                   {QStringLiteral("/select,"), QDir::toNativeSeparators(file)});
}
#elif defined(TARVEL_HAVE_QTDBUS)
// The freedesktop file manager interface selects the file in its folder.
// Asked without waiting, as the file manager may first have to start; a
// desktop without one gets the folder opened instead.
bool selectFile(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openFolder(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        watcher->deleteLater();
        if (watcher->isError() && !openFolder(folder))
            logger.warning(unopenablePathText(QDir::toNativeSeparators(folder)));
    });
    return true;
}
#else
bool selectFile(const QString &file)
{
    return openFolder(QFileInfo(file).absolutePath());
}
#endif

bool showOnDesktop(const QString &absolutePath)
{
    if (QFileInfo(absolutePath).isDir())
        return openFolder(absolutePath);
    return selectFile(absolutePath);
}

} // namespace

namespace FileManager {

bool show(const QString &absolutePath)
{
    const Function &function = functionSlot();
    return function ? function(absolutePath) : showOnDesktop(absolutePath);
}

Function setFunction(Function function)
{
    Function previous = std::move(functionSlot());
    functionSlot() = std::move(function);
    return previous;
}

} // namespace FileManager
