#include "ListFile.h"

#include "public/FsPath.h"

#include <QFile>

#include <cstdio>

bool ListFile::read(const QString &fileName, Separator separator, QStringList *entries, QString *errorText)
{
    QFile file;
    const bool opened = fileName == QStringLiteral("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                        : (file.setFileName(fsPath(fileName)), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *errorText = QStringLiteral("无法读取列表 %1：%2").arg(fileName, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *errorText = QStringLiteral("无法读取列表 %1：%2").arg(fileName, file.errorString());
        return false;
    }
    *entries = split(bytes, separator);
    return true;
}

QStringList ListFile::split(const QByteArray &bytes, Separator separator)
{
    QStringList entries;
    for (QByteArray entry : bytes.split(separator == Nul ? '\0' : '\n')) {
        if (separator == Lines && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            entries << QFile::decodeName(entry);
    }
    return entries;
}
