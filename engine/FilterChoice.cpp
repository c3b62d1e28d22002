#include "FilterChoice.h"

#include <QStringList>

namespace {

const QString RtfFilter = QStringLiteral("Rich Text Format");

enum class Kind { Doc, Docx, Other };

Kind kindOf(const QString &path)
{
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        return Kind::Other;
    const QString extension = path.mid(dot + 1).toLower();
    if (extension == QLatin1String("doc"))
        return Kind::Doc;
    if (extension == QLatin1String("docx"))
        return Kind::Docx;
    return Kind::Other;
}

const QStringList &wordBinaryFilters()
{
    static const QStringList filters{QStringLiteral("MS Word 97"),     QStringLiteral("MS Word 97 Vorlage"),
                                     QStringLiteral("MS Word 95"),     QStringLiteral("MS Word 95 Vorlage"),
                                     QStringLiteral("MS WinWord 6.0"), QStringLiteral("MS WinWord 5")};
    return filters;
}

const QStringList &wordXmlFilters()
{
    static const QStringList filters{QStringLiteral("MS Word 2007 XML"), QStringLiteral("MS Word 2007 XML Template"),
                                     QStringLiteral("MS Word 2007 XML VBA"), QStringLiteral("Office Open XML Text"),
                                     QStringLiteral("Office Open XML Text Template")};
    return filters;
}

bool allowed(Kind kind, const QString &filter, bool confined)
{
    switch (kind) {
    case Kind::Doc:
        return wordBinaryFilters().contains(filter) || (confined && filter == RtfFilter);
    case Kind::Docx:
        return wordXmlFilters().contains(filter);
    case Kind::Other:
        break;
    }
    return true;
}

} // namespace

namespace {

// LibreOffice's last resort for content no other filter takes; it reads
// bytes as text and fetches nothing.
bool isPlainText(const QString &filter)
{
    return filter == QLatin1String("Text") || filter == QLatin1String("Text (encoded)");
}

// A .docx is a zip package: one that reads as plain text is no whole
// package, and Word refuses it as damaged.
const QString damagedText = QStringLiteral("文件已损坏");

QString refusalFor(Kind kind, const QString &filter)
{
    if (kind == Kind::Docx && isPlainText(filter))
        return damagedText;
    if (filter == RtfFilter && kind == Kind::Doc)
        return QStringLiteral("内容是 RTF 格式；引擎未隔离时不打开扩展名为 .doc 的 RTF 文件");
    return QStringLiteral("内容是 %1 格式，不是扩展名 .%2 所示的 Word 文档")
        .arg(filter, kind == Kind::Doc ? QStringLiteral("doc") : QStringLiteral("docx"));
}

} // namespace

FilterChoice::Choice FilterChoice::choose(const QString &path, const QString &detected, bool confined)
{
    const Kind kind = kindOf(path);
    if (kind == Kind::Other)
        return {QString(), QString()};
    if (!detected.isEmpty() && allowed(kind, detected, confined))
        return {detected, QString()};
    // LibreOffice's loader also looks at the extension: a damaged Word file
    // the Word filter still takes for its own fails there as one. A .doc
    // that is plain text opens as Word opens it.
    if (detected.isEmpty() || (isPlainText(detected) && kind == Kind::Doc))
        return {QString(), QString()};
    return {QString(), refusalFor(kind, detected)};
}

QString FilterChoice::loadedRefusal(const QString &path, const QString &used, bool confined)
{
    const Kind kind = kindOf(path);
    if (kind == Kind::Other || used.isEmpty() || (isPlainText(used) && kind == Kind::Doc) || allowed(kind, used, confined))
        return QString();
    return refusalFor(kind, used);
}

QString FilterChoice::forConverter(const QString &path, const QString &detected, bool confined)
{
    const Kind kind = kindOf(path);
    if (kind == Kind::Other)
        return detected;
    if (!detected.isEmpty() && (allowed(kind, detected, confined) || (isPlainText(detected) && kind == Kind::Doc)))
        return detected;
    if (!choose(path, detected, confined).refusal.isEmpty())
        return QString();
    // Nothing checks after the load what the converter took: the
    // extension's own Word filter, which fails on anything else.
    return kind == Kind::Doc ? wordBinaryFilters().first() : wordXmlFilters().first();
}
