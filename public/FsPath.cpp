/*
 * Turns each backslash into a slash, except on Windows, where paths pass unchanged.
 */
#include "FsPath.h"

QString fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return path;
#else
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
#endif
}
