#include "LogLine_p.h"

#include "public/PathUtil.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace LogLine {

QString trimmed(const QString &text)
{
    // A triple click selects the paragraph with its separator (U+2029);
    // QString counts that, U+2028 and CR LF as white space.
    return text.trimmed();
}

QStringList candidates(const QString &line)
{
    const QString whole = trimmed(line);
    if (whole.isEmpty())
        return {};
    static const QRegularExpression leadingGroups(QStringLiteral("^(\\[[^\\]]*\\]\\s*)+"));
    const QString rest = trimmed(QString(whole).remove(leadingGroups));
    if (rest.isEmpty() || rest == whole)
        return {whole};
    return {whole, rest};
}

QString existingPath(const QString &line)
{
    const QStringList tried = candidates(line);
    for (const QString &candidate : tried) {
        if (QFileInfo::exists(absolutePathOf(candidate)))
            return candidate;
    }
    return QString();
}

} // namespace LogLine
