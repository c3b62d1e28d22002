#include "SaveFailure.h"

#include "public/PathText.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace SaveFailure {

QString diskFull() { return QStringLiteral("磁盘空间不足"); }
QString nameTooLong() { return QStringLiteral("文件名太长"); }
QString noWritePermission() { return QStringLiteral("没有写入权限"); }
QString targetIsLink() { return QStringLiteral("目标是链接"); }
QString folderMissing() { return QStringLiteral("文件夹不存在"); }
QString folderAtName() { return QStringLiteral("同名文件夹已存在"); }
QString notRegularFile() { return QStringLiteral("目标不是普通文件"); }
QString targetAppeared() { return QStringLiteral("目标文件已存在"); }
QString incompleteOutput() { return QStringLiteral("引擎写出的文件不完整"); }
QString engineFailed() { return QStringLiteral("引擎无法写出文件"); }
QString temporaryFolderFull(const QString &folder) { return QStringLiteral("临时文件夹空间不足：") + PathText::display(folder); }

QString reasonForErrno(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return diskFull();
    case ENAMETOOLONG:
        return nameTooLong();
    case EACCES:
    case EPERM:
    case EROFS:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return noWritePermission();
    case ENOENT:
    case ENOTDIR:
        return folderMissing();
    case EISDIR:
        return folderAtName();
    case EEXIST:
        return targetAppeared();
#ifdef ELOOP
    case ELOOP:
        return targetIsLink();
#endif
    default:
        return QStringLiteral("文件系统错误：%1").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString text(const QString &reason, const QString &fileName)
{
    return QStringLiteral("无法保存文档（%1）：%2").arg(reason, PathText::display(fileName));
}

} // namespace SaveFailure
