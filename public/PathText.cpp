/*
 * Cuts, joins and displays path texts character by character, without asking the file system. Both
 * cutting functions start from the last separator of either kind, and only the text shown to
 * people goes through fsPath().
 */
#include "PathText.h"

#include "FsPath.h"

#include <QDir>

namespace PathText {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool endsWithSeparator(const QString &path)
{
    return !path.isEmpty() && isSeparator(path.back());
}

int lastSeparator(const QString &path)
{
    // A kind that is absent gives -1, so the larger index is right with one kind, both or none:
    // "a/b\c" gives 3.
    return qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

QString folderPart(const QString &path)
{
    const int cut = lastSeparator(path);
    return cut < 0 ? QString() : path.left(cut + 1);
}

QString parentText(const QString &path)
{
    int end = lastSeparator(path);
    if (end < 0)
        return QString();
    // For "/a//b.doc" end goes from 3 to 2. The test for 0 comes first, so at() never gets -1.
    while (end > 0 && isSeparator(path.at(end - 1)))
        --end;
    return path.left(end);
}

QString settingsFile(const QString &folder, const char *className)
{
    return folder + QLatin1Char('\\') + QLatin1String(className) + QStringLiteral(".ini");
}

QString display(const QString &path)
{
    const QString native = QDir::toNativeSeparators(fsPath(path));
    QString result;
    result.reserve(native.size());
    for (const QChar c : native) {
        const ushort code = c.unicode();
        if (code == '\n')
            result += QStringLiteral("\\n");
        else if (code == '\r')
            result += QStringLiteral("\\r");
        else if (code == '\t')
            result += QStringLiteral("\\t");
        else if (code < 0x20 || code == 0x7f || code == 0x2028 || code == 0x2029)
            result += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

} // namespace PathText
