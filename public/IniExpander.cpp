#include "IniExpander_p.h"

#include "IniError.h"
#include "IniText_p.h"

namespace {

constexpr int MaxExpansionDepth = 10;
// A document may chain references so that one read would multiply into
// billions of characters; these bounds stop such a read well before it
// hangs or exhausts memory, and are far above anything a settings file
// holds. Only substituted text counts: a value's own text, however long,
// was already read once.
constexpr qint64 MaxExpandedChars = qint64(1) << 25;
constexpr qint64 MaxExpandedReferences = qint64(1) << 22;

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

IniExpander::IniExpander(const myconf &doc, const myconf::Section *section, const QString &sectionName)
    : m_doc(doc)
    , m_section(section)
    , m_sectionName(sectionName)
{
}

QString IniExpander::expand(const QString &key, const QString &raw)
{
    QString out;
    expandInto(out, key, raw, raw, 1);
    return out;
}

void IniExpander::expandInto(QString &out, const QString &key, const QString &raw, QStringView rest, int depth)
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
            const myconf::Entry *entry = m_section ? m_section->find(name) : nullptr;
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

void IniExpander::append(QString &out, const QString &key, const QString &raw, QStringView text, bool substituted)
{
    if (substituted) {
        m_chars += text.size();
        if (m_chars > MaxExpandedChars)
            throwTooLarge(key, raw);
    }
    out.append(text.data(), int(text.size()));
}

void IniExpander::throwTooLarge(const QString &key, const QString &raw) const
{
    throw IniError(IniError::ExpansionTooLarge,
                   QStringLiteral("Value substitution too large: option %1 in section %2 expands beyond %3 "
                                  "characters or %4 references. Raw value: %5")
                       .arg(quoted(key), quoted(m_sectionName))
                       .arg(MaxExpandedChars).arg(MaxExpandedReferences)
                       .arg(quoted(QStringView(raw).left(200))));
}

qsizetype IniExpander::strayPercentAt(const QString &value)
{
    return withoutEscapesAndReferences(value).indexOf(QLatin1Char('%'));
}
