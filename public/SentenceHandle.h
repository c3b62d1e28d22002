#pragma once

#include <QMap>
#include <QString>

#include <optional>

// Text operations on short bilingual (Chinese and English) lines. "White
// space" is any Unicode white space; a Chinese character is one from U+4E00
// to U+9FFF, so Chinese punctuation does not count.
class SentenceHandle
{
public:
    // True when at least one character of `word` is a Chinese ideograph.
    static bool is_Chinese(const QString &word);

    // A map with exactly the keys "Chinese" and "English". The line is split
    // at tabs when that gives exactly two pieces that are not blank (their
    // spaces kept), otherwise at every run of white space. The first piece
    // decides the leading script; the leading group runs up to the first
    // piece of the other script, and that piece and everything after it form
    // the other group. Each group is its pieces joined by single spaces and
    // trimmed. An absent or blank line gives two empty texts.
    static QMap<QString, QString> splitChineseAndEnglishSentence(const std::optional<QString> &brief);

    // The text ending in "。": a final ".", "," or "，" is replaced, any other
    // end gets "。" appended. The empty text stays empty; nothing is trimmed.
    static QString addChineseEnd(const QString &ChineseBrief);

    // The text ending in ".": a final "。", "," or "，" is replaced, any other
    // end gets "." appended. The empty text stays empty; nothing is trimmed.
    static QString addEnglishEnd(const QString &EnglishBrief);

    // The first character in its full upper-case form (which may be more
    // than one character, "ß" becomes "SS"), the rest unchanged.
    static QString initialUpper(const QString &EnglishBrief);
};
