#include "PathUtil.h"

#include "FileSystemError.h"
#include "FsPath.h"
#include "Logger.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>

namespace {

bool endsWithSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
}

QString joinPath(const QString &folder, const QString &name)
{
    if (endsWithSeparator(folder))
        return folder + name;
    return folder + QDir::separator() + name;
}

// The extension of a file name from its last dot, dot included; leading
// dots start none, so ".doc" has no extension.
QString extensionOf(const QString &name)
{
    int firstOther = 0;
    while (firstOther < name.size() && name.at(firstOther) == QLatin1Char('.'))
        ++firstOther;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < firstOther)
        return QString();
    return name.mid(dot);
}

void scanFolder(const QString &folder, const QString &suffix, bool ifsubDir, QStringList &result)
{
    const QDir dir(fsPath(folder));
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList subfolders;
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            if (!entry.isSymLink())
                subfolders << entry.fileName();
            continue;
        }
        if (extensionOf(entry.fileName()) == suffix)
            result << joinPath(folder, entry.fileName());
    }
    if (!ifsubDir)
        return;
    for (const QString &name : qAsConst(subfolders))
        scanFolder(joinPath(folder, name), suffix, true, result);
}

} // namespace

QStringList getFiles(const QString &dir, const QString &suffix, bool ifsubDir)
{
    QStringList result;
    if (QFileInfo(fsPath(dir)).isDir())
        scanFolder(dir, suffix, ifsubDir, result);
    return result;
}

void openFile(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(fsPath(path)));
    if (!QFileInfo::exists(absolute)) {
        logger.warning(QStringLiteral("[%1]不存在").arg(QDir::toNativeSeparators(absolute)));
        return;
    }
    // The desktop answers false when it has no application for the path or
    // cannot start one; say so instead of leaving the user without a sign.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)))
        logger.warning(QStringLiteral("[%1]无法打开").arg(QDir::toNativeSeparators(absolute)));
}

QString checkPath(const QString &path)
{
    QString result = path;
    if (!result.isEmpty() && !endsWithSeparator(result))
        result += QLatin1Char('/');
    const QString native = fsPath(result);
    if (!result.isEmpty() && QFileInfo::exists(native))
        return result;
    if (result.isEmpty())
        throw FileSystemError(QStringLiteral("Cannot create a folder at an empty path"));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(native).toStdString()), ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot create folder"), result, ec);
    return result;
}
