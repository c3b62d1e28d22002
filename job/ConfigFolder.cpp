#include "ConfigFolder.h"

#include <QCoreApplication>
#include <QStandardPaths>

QString configFolder(const QStringList &arguments)
{
    const QString terminalFolder = QStringLiteral(".\\config\\");
    if (!arguments.mid(1).contains(desktopArgument()))
        return terminalFolder;
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // No home folder to speak of (a bare service account): the working
    // folder is then the only place left.
    if (userFolder.isEmpty())
        return terminalFolder;
    return userFolder + QLatin1Char('/');
}

QString configFolder()
{
    return configFolder(QCoreApplication::arguments());
}

QString desktopArgument()
{
    return QStringLiteral("--desktop");
}
