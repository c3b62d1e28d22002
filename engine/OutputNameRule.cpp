/*
 * Derives the second name from the text of the path alone, without looking at the disk.
 */
#include "OutputNameRule.h"

#include "public/PathText.h"

namespace OutputNameRule {

QString newNameFor(const QString &fileName)
{
    const int slash = PathText::lastSeparator(fileName);
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "a/.pdf" has no stem: slash is 1 and dot is 2.
    if (dot <= slash + 1)
        return QString();
    if (fileName.mid(slash + 1, dot - slash - 1).endsWith(newSuffix()))
        return QString();
    return fileName.left(dot) + newSuffix() + fileName.mid(dot);
}

} // namespace OutputNameRule
