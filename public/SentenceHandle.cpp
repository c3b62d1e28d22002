/*
 * Splits a bilingual line into its Chinese and English parts and tidies such texts by giving them
 * a closing mark or a capital first letter. The split first gathers pieces, then tests them one
 * after the other for Chinese characters until the script changes. The functions share no state
 * and return new texts, so they can be called in any order.
 */
#include "SentenceHandle.h"

#include <QStringList>

namespace {

const QChar FullStop(0x002E);
const QChar Comma(0x002C);
const QChar FullWidthComma(0xFF0C);
const QChar IdeographicFullStop(0x3002);

bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// QChar::isSpace is exactly Unicode's White_Space property.
QStringList splitAtWhiteSpace(const QString &text)
{
    QStringList pieces;
    int start = -1;
    // The loop runs one step past the end, so a piece that reaches the end of the text is closed
    // by the same branch as the others: "ab c" stores "ab" at i = 2 and "c" at i = 4.
    for (int i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            pieces << text.mid(start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return pieces;
}

QString joinGroup(const QStringList &pieces, int from, int to)
{
    QString group;
    for (int i = from; i < to; ++i)
        group += pieces.at(i) + QLatin1Char(' ');
    // Removes the space added after the last piece, and the outer spaces a tab piece may have
    // kept.
    return group.trimmed();
}

QString withEnd(const QString &text, QChar end, QChar other)
{
    // back() needs at least one character.
    if (text.isEmpty())
        return text;
    const QChar last = text.back();
    if (last == other || last == Comma || last == FullWidthComma)
        return text.chopped(1) + end;
    if (last != end)
        return text + end;
    return text;
}

} // namespace

bool SentenceHandle::is_Chinese(const QString &word)
{
    for (const QChar c : word) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

QMap<QString, QString> SentenceHandle::splitChineseAndEnglishSentence(const std::optional<QString> &brief)
{
    const QString chineseKey = QStringLiteral("Chinese");
    const QString englishKey = QStringLiteral("English");
    QMap<QString, QString> result{{chineseKey, QString()}, {englishKey, QString()}};
    if (!brief)
        return result;

    QStringList pieces;
    for (const QString &piece : brief->split(QLatin1Char('\t'))) {
        if (!isBlank(piece))
            pieces << piece;
    }
    // Tabs are white space too, so cutting the original text again also separates its tab fields.
    if (pieces.size() != 2)
        pieces = splitAtWhiteSpace(*brief);
    if (pieces.isEmpty())
        return result;

    const bool leadingChinese = is_Chinese(pieces.first());
    // The first piece belongs to the leading group whatever it is. A single piece leaves split
    // equal to the size, and the trailing text is then empty.
    int split = 1;
    while (split < pieces.size() && is_Chinese(pieces.at(split)) == leadingChinese)
        ++split;
    const QString leading = joinGroup(pieces, 0, split);
    const QString trailing = joinGroup(pieces, split, pieces.size());
    result[chineseKey] = leadingChinese ? leading : trailing;
    result[englishKey] = leadingChinese ? trailing : leading;
    return result;
}

QString SentenceHandle::addChineseEnd(const QString &ChineseBrief)
{
    return withEnd(ChineseBrief, IdeographicFullStop, FullStop);
}

QString SentenceHandle::addEnglishEnd(const QString &EnglishBrief)
{
    return withEnd(EnglishBrief, FullStop, IdeographicFullStop);
}

QString SentenceHandle::initialUpper(const QString &EnglishBrief)
{
    if (EnglishBrief.isEmpty())
        return EnglishBrief;
    // The first character may be a surrogate pair.
    const int length = EnglishBrief.at(0).isHighSurrogate() && EnglishBrief.size() > 1
            && EnglishBrief.at(1).isLowSurrogate() ? 2 : 1;
    return EnglishBrief.left(length).toUpper() + EnglishBrief.mid(length);
}
