#pragma once

// Helpers shared by the tests that run a real LibreOffice.

#include "TestFiles.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EngineTestSupport {

// The text of tests/data/sample.* as a text export writes it.
inline QString sampleText()
{
    const QStringList lines{
        QStringLiteral("第一章 Introduction"),
        QStringLiteral("转换测试文档。This document tests the conversion."),
        QStringLiteral("1.1 数据 Data"),
        QStringLiteral("中文段落：春眠不觉晓，处处闻啼鸟。English paragraph: the quick brown fox."),
        QStringLiteral("名称"),
        QStringLiteral("Value"),
        QStringLiteral("甲"),
        QStringLiteral("42"),
        QStringLiteral("第二章 Summary"),
        QStringLiteral("结束。The end."),
    };
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

inline QString dataFile(const QString &name)
{
    return QStringLiteral(TARVEL_TEST_DATA "/") + name;
}

using TestFiles::readAll;
using TestFiles::writeFile;

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// Makes a folder refuse new files, or accept them again. Permissions stop
// a normal user; root needs the immutable flag, which not every file system
// has: false when the folder cannot be made read-only here.
inline bool setFolderReadOnly(const QString &path, bool readOnly)
{
    if (!isRoot()) {
        const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        return QFile::setPermissions(path, readOnly ? all & ~QFileDevice::WriteOwner : all);
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// What the private engines of this process left in the temporary folder
// (each test runs with a TMPDIR of its own).
inline QStringList engineLeftovers()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tarvel-engine-*")},
                                            QDir::AllEntries | QDir::Hidden | QDir::System);
}

// The UNO pipes of this process's engines left in LibreOffice's pipe folder.
inline QStringList pipeLeftovers()
{
    return QDir(QStringLiteral("/tmp")).entryList(
        {QStringLiteral("OSL_PIPE_%1_tarvel_%2_*").arg(::getuid()).arg(::getpid())}, QDir::System | QDir::AllEntries);
}

inline bool processAlive(qint64 pid)
{
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Whether a stand-in engine of this process left a file `name` in its
// TMPDIR: the one folder of its own a confined engine may write to.
inline bool engineMarked(const QString &name)
{
    const QDir root(QDir::tempPath());
    for (const QString &folder : root.entryList({QStringLiteral("tarvel-engine-*")}, QDir::Dirs)) {
        if (QFileInfo::exists(root.filePath(folder + QStringLiteral("/tmp/") + name)))
            return true;
    }
    return false;
}

// The LibreOffice processes (zombies too) among the descendants of `root`:
// a confined engine runs a few levels below the process the job started.
inline QList<qint64> officeProcessesUnder(qint64 root)
{
    QHash<qint64, qint64> parents;
    QHash<qint64, bool> office;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
        if (fields.size() < 2)
            continue;
        parents.insert(pid.toLongLong(), fields.at(1).toLongLong());
        office.insert(pid.toLongLong(), stat.left(close).contains("soffice"));
    }
    QList<qint64> result;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        if (!office.value(it.key()))
            continue;
        for (qint64 up = it.value(), steps = 0; up > 1 && steps < 16; up = parents.value(up), ++steps) {
            if (up == root) {
                result << it.key();
                break;
            }
        }
    }
    return result;
}

} // namespace EngineTestSupport
