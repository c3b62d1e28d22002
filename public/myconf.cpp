#include "myconf.h"

#include "IniText_p.h"

#include "FsPath.h"
#include "IniError.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QStringView>
#include <QTextCodec>

#include <cstring>
#include <utility>

namespace {

const QString DefaultSectionName = QStringLiteral("DEFAULT");
constexpr int MaxExpansionDepth = 10;
// A document may chain references so that one read would multiply into
// billions of characters; these bounds stop such a read well before it
// hangs or exhausts memory, and are far above anything a settings file
// holds. Only substituted text counts: a value's own text, however long,
// was already read once.
constexpr qint64 MaxExpandedChars = qint64(1) << 25;
constexpr qint64 MaxExpandedReferences = qint64(1) << 22;

QString codePointName(uint codePoint)
{
    return QStringLiteral("U+%1").arg(codePoint, codePoint > 0xFFFF ? 6 : 4, 16, QLatin1Char('0')).toUpper();
}

[[noreturn]] void throwDecodingFailure(const QString &encoding, qsizetype offset = -1)
{
    if (offset < 0)
        throw IniError(IniError::DecodingFailure, QStringLiteral("'%1' codec can't decode the data").arg(encoding));
    throw IniError(IniError::DecodingFailure,
                   QStringLiteral("'%1' codec can't decode the byte at position %2").arg(encoding).arg(offset));
}

// Qt's converters count what they could not convert; a sequence cut off at
// the end is kept back as "remaining" rather than counted, so both matter.
QString decodeWithCodec(QTextCodec *codec, const QByteArray &data, const QString &encoding)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = codec->toUnicode(data.constData(), int(data.size()), &state);
    if (state.invalidChars != 0 || state.remainingChars != 0)
        throwDecodingFailure(encoding);
    return text;
}

// The offset of the first byte that does not belong to well-formed UTF-8
// (no overlong forms, no surrogates, nothing above U+10FFFF), or -1. Checked
// before decoding so that a file in another encoding fails at once.
qsizetype invalidUtf8At(const unsigned char *bytes, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        // Plain ASCII eight bytes at a time.
        while (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, bytes + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i == size)
            break;
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        if (i + length > size)
            return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return i;
        }
        i += length;
    }
    return -1;
}

QString decodeUtf8(QByteArray data, bool skipByteOrderMark)
{
    if (skipByteOrderMark && data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const qsizetype invalid = invalidUtf8At(reinterpret_cast<const unsigned char *>(data.constData()), data.size());
    if (invalid >= 0)
        throwDecodingFailure(QStringLiteral("utf-8"), invalid);
    // IgnoreHeader keeps a byte-order mark as U+FEFF instead of dropping it.
    return decodeWithCodec(QTextCodec::codecForMib(106), data, QStringLiteral("utf-8"));
}

// Qt's GBK converter (ICU on Linux) substitutes silently instead of
// counting, so the byte structure is checked here, and every double-byte
// character must come out as one real character.
QString decodeGbk(const QByteArray &data)
{
    const QString encoding = QStringLiteral("gbk");
    QTextCodec *codec = QTextCodec::codecForName("GBK");
    if (!codec)
        throw IniError(IniError::UnknownEncoding, QStringLiteral("unknown encoding: gbk"));
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype size = data.size();
    // Bytes up to 0x80 stand alone (0x80 is the euro sign of code page 936);
    // 0x81..0xFE lead a pair whose second byte is 0x40..0xFE except 0x7F.
    const auto pairAt = [&](qsizetype i) {
        if (bytes[i] <= 0x80)
            return false;
        if (bytes[i] == 0xFF || i + 1 == size)
            throwDecodingFailure(encoding, i);
        const unsigned char trail = bytes[i + 1];
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            throwDecodingFailure(encoding, i);
        return true;
    };
    qsizetype characters = 0;
    for (qsizetype i = 0; i < size; ++characters)
        i += pairAt(i) ? 2 : 1;
    const QString text = codec->toUnicode(data);
    if (text.size() != characters)
        throwDecodingFailure(encoding);
    for (qsizetype at = 0, i = 0; at < text.size(); ++at) {
        const ushort unit = text.at(at).unicode();
        const bool pair = pairAt(i);
        const bool wrong = unit == QChar::ReplacementCharacter
            || (pair ? (unit == 0x1A || QChar::isSurrogate(unit)) : (bytes[i] < 0x80 && unit != bytes[i]));
        if (wrong)
            throwDecodingFailure(encoding, i);
        i += pair ? 2 : 1;
    }
    return text;
}

QString decodeStrict(const QByteArray &data, const QString &encoding)
{
    QString name = encoding.trimmed().toLower();
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
        return decodeUtf8(data, false);
    if (name == QLatin1String("utf-8-sig") || name == QLatin1String("utf8-sig"))
        return decodeUtf8(data, true);
    if (name == QLatin1String("gbk") || name == QLatin1String("cp936"))
        return decodeGbk(data);
    QTextCodec *codec = QTextCodec::codecForName(encoding.toLatin1());
    if (!codec)
        throw IniError(IniError::UnknownEncoding, QStringLiteral("unknown encoding: %1").arg(encoding));
    return decodeWithCodec(codec, data, encoding);
}

// Names the first character that `codec` cannot represent, or returns an
// empty text when there is none.
QString firstUnencodable(const QString &text, QTextCodec *codec)
{
    const bool utf8 = codec->mibEnum() == 106;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        qsizetype length = 1;
        uint codePoint = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            length = 2;
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
        }
        bool bad = false;
        if (utf8) {
            bad = length == 1 && c.isSurrogate();
        } else if (codePoint >= 0x80 || length == 2) {
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QByteArray bytes = codec->fromUnicode(text.constData() + i, int(length), &state);
            bad = state.invalidChars != 0 || state.remainingChars != 0
                || codec->toUnicode(bytes) != text.mid(i, length);
        }
        if (bad)
            return QStringLiteral("character %1 at position %2 cannot be encoded in %3")
                .arg(codePointName(codePoint)).arg(i).arg(QString::fromLatin1(codec->name()));
        i += length - 1;
    }
    return QString();
}

QByteArray encodeStrict(const QString &text, QTextCodec *codec)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QByteArray bytes = codec->fromUnicode(text.constData(), int(text.size()), &state);
    // Windows' own conversion (the system codec there) counts no invalid
    // characters: it writes "?" or a look-alike ("a" for "ā") instead. Only
    // reading the bytes back shows that the text would not survive.
    const bool utf8 = codec->mibEnum() == 106;
    if (state.invalidChars != 0 || state.remainingChars != 0 || (!utf8 && codec->toUnicode(bytes) != text)) {
        QString reason = firstUnencodable(text, codec);
        if (reason.isEmpty())
            reason = QStringLiteral("the text cannot be encoded in %1").arg(QString::fromLatin1(codec->name()));
        throw IniError(IniError::EncodingFailure, reason);
    }
    return bytes;
}

qsizetype leadingSpaces(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    return i;
}

// "%%" removed, then every well-formed "%(name)s"; the result of the
// percent check is this copy.
QString withoutEscapesAndReferences(const QString &value)
{
    QString reduced = value;
    reduced.replace(QStringLiteral("%%"), QString());
    QString out;
    out.reserve(reduced.size());
    const qsizetype n = reduced.size();
    qsizetype nextClose = -1;   // first ")" at or after the search start, cached
    for (qsizetype i = 0; i < n;) {
        if (reduced.at(i) == QLatin1Char('%') && i + 1 < n && reduced.at(i + 1) == QLatin1Char('(')) {
            if (nextClose != n && nextClose < i + 2) {
                nextClose = reduced.indexOf(QLatin1Char(')'), i + 2);
                if (nextClose < 0)
                    nextClose = n;
            }
            if (nextClose < n && nextClose > i + 2 && nextClose + 1 < n && reduced.at(nextClose + 1) == QLatin1Char('s')) {
                i = nextClose + 2;
                continue;
            }
        }
        out += reduced.at(i);
        ++i;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

const myconf::Entry *myconf::Section::find(const QString &key) const
{
    const auto it = index.constFind(key);
    return it == index.constEnd() ? nullptr : &entries[size_t(*it)];
}

int myconf::Section::put(const QString &key, const Value &value)
{
    const auto it = index.constFind(key);
    if (it != index.constEnd()) {
        entries[size_t(*it)].value = value;
        return *it;
    }
    entries.push_back(Entry{key, value});
    const int at = int(entries.size()) - 1;
    index.insert(key, at);
    return at;
}

bool myconf::Section::remove(const QString &key)
{
    const auto it = index.find(key);
    if (it == index.end())
        return false;
    const int at = *it;
    index.erase(it);
    entries.erase(entries.begin() + at);
    for (size_t i = size_t(at); i < entries.size(); ++i)
        index[entries[i].key] = int(i);
    return true;
}

// ---------------------------------------------------------------------------

// One pass over the lines of one file. Multi-line values are collected as
// lines and joined whenever the current key changes and when the pass ends,
// also when it stops on a failure, so the document only ever holds text.
class myconf::Reader
{
public:
    Reader(myconf &doc, const QString &source)
        : m_doc(doc)
        , m_source(source)
        , m_readId(++doc.m_reads)
    {
    }

    void parse(const QString &text)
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

private:
    static constexpr int NoSection = -2;

    void parseLines(const QString &text)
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

    void parseLine(QStringView line, int lineNumber)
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

    bool parseHeader(QStringView value, int lineNumber)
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
        } else if (name == DefaultSectionName) {
            m_section = DefaultsIndex;
        } else {
            m_section = m_doc.appendSection(name);
            m_headersSeen.insert(name);
        }
        m_sectionName = name;
        m_haveKey = false;
        m_keyName.clear();
        return true;
    }

    void parseKeyLine(QStringView line, QStringView value, int lineNumber)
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
        Value keyValue;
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
        Section &section = m_doc.sectionAt(m_section);
        const Entry *existing = section.find(key);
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

    void flushValue()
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

// ---------------------------------------------------------------------------

// Percent expansion of the values of one section (or of the defaults alone).
// One Expander serves one get() or items() call, and the size bounds apply to
// that call as a whole.
class myconf::Expander
{
public:
    Expander(const myconf &doc, const Section *section, const QString &sectionName)
        : m_doc(doc)
        , m_section(section)
        , m_sectionName(sectionName)
    {
    }

    QString expand(const QString &key, const QString &raw)
    {
        QString out;
        expandInto(out, key, raw, raw, 1);
        return out;
    }

private:
    void expandInto(QString &out, const QString &key, const QString &raw, QStringView rest, int depth)
    {
        if (depth > MaxExpansionDepth) {
            throw IniError(IniError::TooDeep,
                           QStringLiteral("Recursion limit exceeded in value substitution: option %1 in section %2 "
                                          "contains an interpolation key which cannot be substituted in %3 steps. "
                                          "Raw value: %4")
                               .arg(quoted(key), quoted(m_sectionName)).arg(MaxExpansionDepth).arg(quoted(raw)));
        }
        while (!rest.isEmpty()) {
            const qsizetype percent = rest.indexOf(QLatin1Char('%'));
            // The value's own text costs nothing it did not cost to read;
            // only text that substitution brings in counts toward the bound.
            const bool substituted = depth > 1;
            if (percent < 0) {
                append(out, key, raw, rest, substituted);
                return;
            }
            append(out, key, raw, rest.left(percent), substituted);
            rest = rest.mid(percent);
            const QChar next = rest.size() > 1 ? rest.at(1) : QChar();
            if (next == QLatin1Char('%')) {
                append(out, key, raw, rest.left(1), substituted);
                rest = rest.mid(2);
            } else if (next == QLatin1Char('(')) {
                const qsizetype close = rest.indexOf(QLatin1Char(')'), 2);
                if (close < 3 || close + 1 >= rest.size() || rest.at(close + 1) != QLatin1Char('s')) {
                    throw IniError(IniError::BadReference,
                                   QStringLiteral("bad interpolation variable reference %1").arg(quoted(rest)));
                }
                const QString name = rest.mid(2, close - 2).toString();
                rest = rest.mid(close + 2);
                const Entry *entry = m_section ? m_section->find(name) : nullptr;
                if (!entry)
                    entry = m_doc.m_defaults.find(name);
                if (!entry) {
                    throw IniError(IniError::MissingReference,
                                   QStringLiteral("Bad value substitution: option %1 in section %2 contains an "
                                                  "interpolation key %3 which is not a valid option name. Raw value: %4")
                                       .arg(quoted(key), quoted(m_sectionName), quoted(name), quoted(raw)));
                }
                if (!entry->value) {
                    throw IniError(IniError::ReferenceWithoutValue,
                                   QStringLiteral("Bad value substitution: option %1 in section %2 refers to the key %3, "
                                                  "which has no value. Raw value: %4")
                                       .arg(quoted(key), quoted(m_sectionName), quoted(name), quoted(raw)));
                }
                if (++m_references > MaxExpandedReferences)
                    throwTooLarge(key, raw);
                const QString &value = *entry->value;
                if (value.contains(QLatin1Char('%')))
                    expandInto(out, key, raw, value, depth + 1);
                else
                    append(out, key, raw, value, true);
            } else {
                throw IniError(IniError::BadPercent,
                               QStringLiteral("'%' must be followed by '%' or '(', found: %1").arg(quoted(rest)));
            }
        }
    }

    void append(QString &out, const QString &key, const QString &raw, QStringView text, bool substituted)
    {
        if (substituted) {
            m_chars += text.size();
            if (m_chars > MaxExpandedChars)
                throwTooLarge(key, raw);
        }
        out.append(text.data(), int(text.size()));
    }

    [[noreturn]] void throwTooLarge(const QString &key, const QString &raw) const
    {
        throw IniError(IniError::ExpansionTooLarge,
                       QStringLiteral("Value substitution too large: option %1 in section %2 expands beyond %3 "
                                      "characters or %4 references. Raw value: %5")
                           .arg(quoted(key), quoted(m_sectionName))
                           .arg(MaxExpandedChars).arg(MaxExpandedReferences)
                           .arg(quoted(QStringView(raw).left(200))));
    }

    const myconf &m_doc;
    const Section *m_section;
    const QString m_sectionName;
    qint64 m_chars = 0;
    qint64 m_references = 0;
};

// ---------------------------------------------------------------------------

myconf::myconf()
{
    m_defaults.name = DefaultSectionName;
}

bool myconf::read(const QString &path, const QString &encoding)
{
    const QString native = fsPath(path);
    // Only regular files: a folder, a pipe or a device is "no file", and a
    // device such as /dev/zero would otherwise never end.
    if (!QFileInfo(native).isFile())
        return false;
    QFile file(native);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    file.close();
    readData(data, encoding, path);
    return true;
}

void myconf::readData(const QByteArray &data, const QString &encoding, const QString &sourceName)
{
    const QString text = decodeStrict(data, encoding);
    Reader(*this, sourceName).parse(text);
}

QStringList myconf::sections() const
{
    QStringList names;
    names.reserve(int(m_sections.size()));
    for (const Section &section : m_sections)
        names.append(section.name);
    return names;
}

bool myconf::hasSection(const QString &section) const
{
    return m_sectionIndex.contains(section);
}

void myconf::addSection(const QString &section)
{
    if (section == DefaultSectionName)
        throw IniError(IniError::InvalidSectionName, QStringLiteral("Invalid section name: %1").arg(quoted(section)));
    // "[]" is no header: it would read back as a key of the section above.
    if (section.isEmpty())
        throw IniError(IniError::InvalidSectionName, QStringLiteral("Invalid section name: a section needs a name"));
    if (hasSection(section))
        throw IniError(IniError::ExistingSection, QStringLiteral("Section %1 already exists").arg(quoted(section)), section);
    appendSection(section);
}

bool myconf::removeSection(const QString &section)
{
    const auto it = m_sectionIndex.find(section);
    if (it == m_sectionIndex.end())
        return false;
    const int at = *it;
    m_sectionIndex.erase(it);
    m_sections.erase(m_sections.begin() + at);
    for (size_t i = size_t(at); i < m_sections.size(); ++i)
        m_sectionIndex[m_sections[i].name] = int(i);
    return true;
}

bool myconf::hasOption(const QString &section, const QString &key) const
{
    const Section *own = resolveSection(section, Check);
    return own && (own->find(key) || m_defaults.find(key));
}

myconf::Value myconf::get(const QString &section, const QString &key) const
{
    const Section *own = resolveSection(section, Read);
    const Entry *entry = own ? own->find(key) : nullptr;
    if (!entry)
        entry = m_defaults.find(key);
    if (!entry) {
        throw IniError(IniError::MissingKey,
                       QStringLiteral("No option %1 in section: %2").arg(quoted(key), quoted(section)), section);
    }
    if (!entry->value)
        return std::nullopt;
    return Expander(*this, own, section).expand(key, *entry->value);
}

QList<QPair<QString, QString>> myconf::items(const QString &section) const
{
    const Section *own = resolveSection(section, Read);
    QList<QPair<QString, QString>> pairs;
    Expander expander(*this, own, section);
    const auto add = [&](const Entry &entry) {
        pairs.append(qMakePair(entry.key, entry.value ? expander.expand(entry.key, *entry.value) : QString()));
    };
    for (const Entry &fallback : m_defaults.entries) {
        const Entry *entry = own ? own->find(fallback.key) : nullptr;
        add(entry ? *entry : fallback);
    }
    if (own) {
        for (const Entry &entry : own->entries) {
            if (!m_defaults.find(entry.key))
                add(entry);
        }
    }
    return pairs;
}

void myconf::set(const QString &section, const QString &key, const Value &value)
{
    if (value && !value->isEmpty()) {
        const QString reduced = withoutEscapesAndReferences(*value);
        const qsizetype at = reduced.indexOf(QLatin1Char('%'));
        if (at >= 0) {
            throw IniError(IniError::PercentCheck,
                           QStringLiteral("invalid interpolation syntax in %1 at position %2").arg(quoted(*value)).arg(at),
                           section);
        }
        // A carriage return ends a line wherever it stands, so the rest of
        // the value would read back as keys of their own; a line feed is
        // written as a continuation and reads back.
        const qsizetype cr = value->indexOf(QLatin1Char('\r'));
        if (cr >= 0) {
            throw IniError(IniError::LineBreakCheck,
                           QStringLiteral("invalid carriage return in %1 at position %2: a value may hold line feeds "
                                          "only")
                               .arg(quoted(*value)).arg(cr),
                           section);
        }
    }
    resolveSection(section, Change)->put(key, value);
}

bool myconf::removeOption(const QString &section, const QString &key)
{
    return resolveSection(section, Change)->remove(key);
}

void myconf::applyChanges(const myconf &before, const myconf &after)
{
    for (const Section &section : before.m_sections) {
        if (!after.hasSection(section.name))
            removeSection(section.name);
    }
    applySectionChanges(&before.m_defaults, after.m_defaults, true);
    for (const Section &section : after.m_sections)
        applySectionChanges(before.findSection(section.name), section, false);
}

void myconf::applySectionChanges(const Section *before, const Section &after, bool defaults)
{
    Section *target = defaults ? &m_defaults : nullptr;
    if (!target) {
        const auto it = m_sectionIndex.constFind(after.name);
        if (it != m_sectionIndex.constEnd())
            target = &m_sections[size_t(*it)];
        else if (!before)
            target = &sectionAt(appendSection(after.name));
    }
    if (before && target) {
        for (const Entry &entry : before->entries) {
            if (!after.find(entry.key))
                target->remove(entry.key);
        }
    }
    for (const Entry &entry : after.entries) {
        const Entry *old = before ? before->find(entry.key) : nullptr;
        if (old && old->value == entry.value)
            continue;
        if (!target)
            target = &sectionAt(appendSection(after.name));
        target->put(entry.key, entry.value);
    }
}

void myconf::write(QIODevice &device, QTextCodec *codec) const
{
    const QByteArray bytes = encodeStrict(documentText(), codec ? codec : QTextCodec::codecForLocale());
    if (device.write(bytes) != bytes.size())
        throw IniError(IniError::FileNotWritten, device.errorString());
}

QString myconf::documentText() const
{
    const QString lineEnd = QStringLiteral("\r\n");
    const QString continuation = QStringLiteral("\r\n\t");
    QString text;
    const auto writeSection = [&](const Section &section) {
        text += QLatin1Char('[') + section.name + QLatin1Char(']') + lineEnd;
        for (const Entry &entry : section.entries) {
            text += entry.key;
            if (entry.value) {
                text += QLatin1Char('=');
                QString value = *entry.value;
                text += value.replace(QLatin1Char('\n'), continuation);
            }
            text += lineEnd;
        }
        text += lineEnd;
    };
    if (!m_defaults.entries.empty())
        writeSection(m_defaults);
    for (const Section &section : m_sections)
        writeSection(section);
    return text;
}

myconf::Section &myconf::sectionAt(int index)
{
    return index == DefaultsIndex ? m_defaults : m_sections[size_t(index)];
}

const myconf::Section *myconf::findSection(const QString &name) const
{
    const auto it = m_sectionIndex.constFind(name);
    return it == m_sectionIndex.constEnd() ? nullptr : &m_sections[size_t(*it)];
}

int myconf::appendSection(const QString &name)
{
    Section section;
    section.name = name;
    m_sections.push_back(std::move(section));
    const int at = int(m_sections.size()) - 1;
    m_sectionIndex.insert(name, at);
    return at;
}

const myconf::Section *myconf::resolveSection(const QString &section, Use use) const
{
    // Changes and option checks take the empty name for the defaults too;
    // reads name them only as "DEFAULT".
    if (section == DefaultSectionName || (use != Read && section.isEmpty()))
        return &m_defaults;
    if (const Section *own = findSection(section))
        return own;
    if (use == Check)
        return nullptr;
    throw IniError(IniError::MissingSection, QStringLiteral("No section: %1").arg(quoted(section)), section);
}

myconf::Section *myconf::resolveSection(const QString &section, Use use)
{
    return const_cast<Section *>(std::as_const(*this).resolveSection(section, use));
}
