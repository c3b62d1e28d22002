#include "PathUtil.h"

#include "DirWalk_p.h"
#include "FileSystemError.h"
#include "FsPath.h"
#include "Logger.h"
#include "PathText.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>

QStringList getFiles(const QString &dir, const QString &suffix, bool ifsubDir)
{
    QStringList result;
    DirWalk::walk(dir, ifsubDir, [&](const QString &folder, const QFileInfoList &others) {
        for (const QFileInfo &entry : others) {
            if (DirWalk::extensionOf(entry.fileName()) == suffix)
                result << DirWalk::joinPath(folder, entry.fileName());
        }
    });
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
    if (!result.isEmpty() && !PathText::endsWithSeparator(result))
        result += QLatin1Char('/');
    const QString native = fsPath(result);
    if (!result.isEmpty() && QFileInfo::exists(native))
        return result;
    if (result.isEmpty())
        throw FileSystemError(QStringLiteral("Cannot create a folder at an empty path"));
    std::error_code ec;
    std::filesystem::create_directories(DirWalk::stdPath(result), ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot create folder"), result, ec);
    return result;
}
