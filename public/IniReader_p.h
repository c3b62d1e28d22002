#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

class myconf;

// The INI dialect's parser: one pass over the lines of one file into a
// document, adding to what is already there. Multi-line values are collected
// as lines and joined whenever the current key changes and when the pass
// ends, also when it stops on a failure, so the document only ever holds
// text. Failures are thrown as IniError; what the lines before the failing
// line put in stays.
class IniReader
{
public:
    IniReader(myconf &doc, const QString &source);

    void parse(const QString &text);

private:
    static constexpr int NoSection = -2;

    void parseLines(const QString &text);
    void parseLine(QStringView line, int lineNumber);
    bool parseHeader(QStringView value, int lineNumber);
    void parseKeyLine(QStringView line, QStringView value, int lineNumber);
    void flushValue();

    myconf &m_doc;
    const QString m_source;
    const quint64 m_readId;
    int m_section = NoSection;
    QString m_sectionName;
    bool m_haveKey = false;
    QString m_keyName;
    bool m_keyHasValue = false;
    int m_entry = -1;
    qsizetype m_indent = 0;
    std::vector<QString> m_lines;   // keeps its capacity from key to key
    QSet<QString> m_headersSeen;
    QStringList m_badLines;
};
