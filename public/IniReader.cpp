#include "IniReader_p.h"

#include "IniError.h"
#include "IniText_p.h"
#include "myconf.h"

namespace {

qsizetype leadingSpaces(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    return i;
}

} // namespace

IniReader::IniReader(myconf &doc, const QString &source)
    : m_doc(doc)
    , m_source(source)
    , m_readId(++doc.m_reads)
{
}

void IniReader::parse(const QString &text)
{
    try {
        parseLines(text);
    } catch (...) {
        flushValue();
        throw;
    }
    flushValue();
    if (!m_badLines.isEmpty()) {
        throw IniError(IniError::BadLines,
                       QStringLiteral("Source contains parsing errors: %1").arg(quoted(m_source))
                           + m_badLines.join(QString()));
    }
}

void IniReader::parseLines(const QString &text)
{
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    qsizetype pos = 0;
    int lineNumber = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && data[end] != QLatin1Char('\n') && data[end] != QLatin1Char('\r'))
            ++end;
        const QStringView line(data + pos, end - pos);
        pos = end;
        if (pos < n) {
            pos += (data[pos] == QLatin1Char('\r') && pos + 1 < n && data[pos + 1] == QLatin1Char('\n')) ? 2 : 1;
        }
        parseLine(line, ++lineNumber);
    }
}

void IniReader::parseLine(QStringView line, int lineNumber)
{
    const QStringView value = line.trimmed();
    if (value.startsWith(QLatin1Char('#')) || value.startsWith(QLatin1Char(';')))
        return;
    const bool keyNamed = m_haveKey && !m_keyName.isEmpty();
    if (value.isEmpty()) {
        // Kept in case a continuation follows; trailing ones are dropped
        // when the value is joined.
        if (keyNamed && m_keyHasValue)
            m_lines.emplace_back();
        return;
    }
    const qsizetype indent = leadingSpaces(line);
    if (keyNamed && indent > m_indent) {
        if (!m_keyHasValue) {
            throw IniError(IniError::ContinuationWithoutValue,
                           QStringLiteral("While reading from %1 [line %2]: the key %3 in section %4 has no value, "
                                          "so the indented line cannot continue it: %5")
                               .arg(quoted(m_source)).arg(lineNumber)
                               .arg(quoted(m_keyName), quoted(m_sectionName), quoted(line)));
        }
        m_lines.push_back(value.toString());
        return;
    }
    m_indent = indent;
    if (parseHeader(value, lineNumber))
        return;
    if (m_section == NoSection) {
        throw IniError(IniError::MissingSectionHeader,
                       QStringLiteral("File contains no section headers.\nfile: %1, line: %2\n%3")
                           .arg(quoted(m_source)).arg(lineNumber).arg(quoted(line)));
    }
    parseKeyLine(line, value, lineNumber);
}

bool IniReader::parseHeader(QStringView value, int lineNumber)
{
    if (!value.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = value.indexOf(QLatin1Char(']'), 1);
    if (close < 2)
        return false;
    flushValue();
    const QString name = value.mid(1, close - 1).toString();
    if (m_headersSeen.contains(name)) {
        throw IniError(IniError::DuplicateSection,
                       QStringLiteral("While reading from %1 [line %2]: section %3 already exists")
                           .arg(quoted(m_source)).arg(lineNumber).arg(quoted(name)),
                       name);
    }
    if (const auto it = m_doc.m_sectionIndex.constFind(name); it != m_doc.m_sectionIndex.constEnd()) {
        m_section = *it;
        m_headersSeen.insert(name);
    } else if (name == myconf::DefaultSectionName) {
        m_section = myconf::DefaultsIndex;
    } else {
        m_section = m_doc.appendSection(name);
        m_headersSeen.insert(name);
    }
    m_sectionName = name;
    m_haveKey = false;
    m_keyName.clear();
    return true;
}

void IniReader::parseKeyLine(QStringView line, QStringView value, int lineNumber)
{
    flushValue();
    qsizetype delimiter = -1;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('=') || value.at(i) == QLatin1Char(':')) {
            delimiter = i;
            break;
        }
    }
    QString key;
    myconf::Value keyValue;
    if (delimiter < 0) {
        key = value.toString();
    } else {
        QStringView keyPart = value.left(delimiter);
        while (!keyPart.isEmpty() && keyPart.back().isSpace())
            keyPart.chop(1);
        key = keyPart.toString();
        keyValue = value.mid(delimiter + 1).trimmed().toString();
    }
    if (key.isEmpty()) {
        m_badLines.append(QStringLiteral("\n\t[line %1]: %2").arg(lineNumber).arg(quoted(line)));
    }
    myconf::Section &section = m_doc.sectionAt(m_section);
    const myconf::Entry *existing = section.find(key);
    if (existing && existing->readId == m_readId) {
        throw IniError(IniError::DuplicateKey,
                       QStringLiteral("While reading from %1 [line %2]: option %3 in section %4 already exists")
                           .arg(quoted(m_source)).arg(lineNumber).arg(quoted(key), quoted(m_sectionName)),
                       m_sectionName);
    }
    m_entry = section.put(key, keyValue);
    section.entries[size_t(m_entry)].readId = m_readId;
    m_haveKey = true;
    m_keyName = key;
    m_keyHasValue = keyValue.has_value();
    m_lines.clear();
    if (m_keyHasValue)
        m_lines.push_back(*keyValue);
}

void IniReader::flushValue()
{
    if (!m_haveKey || !m_keyHasValue || m_lines.size() <= 1) {
        m_lines.clear();
        return;
    }
    while (m_lines.size() > 1 && m_lines.back().isEmpty())
        m_lines.pop_back();
    QString joined = m_lines.front();
    for (size_t i = 1; i < m_lines.size(); ++i)
        joined += QLatin1Char('\n') + m_lines[i];
    m_doc.sectionAt(m_section).entries[size_t(m_entry)].value = joined;
    m_lines.clear();
}
