#include "PathText.h"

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
    while (end > 0 && isSeparator(path.at(end - 1)))
        --end;
    return path.left(end);
}

} // namespace PathText
