/*
 * Keeps an INI document as ordered vectors of sections and entries, each paired with a hash from
 * name to position, so file order survives while lookups go through the hash. Reading decodes the
 * bytes and lets the parser fill this object; get() and items() resolve a section, fall back to
 * the defaults and expand the raw text on the way out. Writing builds the whole text, encodes it
 * and hands it to the device in one call. A vector and its hash must change together, because a
 * stale position would lead to the wrong entry.
 */
#include "myconf.h"

#include "IniCodec_p.h"
#include "IniExpander_p.h"
#include "IniReader_p.h"
#include "IniText_p.h"

#include "FsPath.h"
#include "IniError.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTextCodec>

#include <utility>

// The pointer leads into the entries vector, so a later put() or remove() on this section can
// leave it dangling.
const myconf::Entry *myconf::Section::find(const QString &key) const
{
    const auto it = index.constFind(key);
    return it == index.constEnd() ? nullptr : &entries[size_t(*it)];
}

int myconf::Section::put(const QString &key, const Value &value)
{
    const auto it = index.constFind(key);
    if (it != index.constEnd()) {
        // Only the value changes, so the entry keeps its place and its readId; a new entry starts
        // with readId 0.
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
    // Copied out first, because erasing from the hash invalidates the iterator.
    const int at = *it;
    index.erase(it);
    entries.erase(entries.begin() + at);
    // Later entries have moved down by one. With a, b, c at 0, 1, 2, removing a leaves b at 0 and
    // c at 1.
    for (size_t i = size_t(at); i < entries.size(); ++i)
        index[entries[i].key] = int(i);
    return true;
}

myconf::myconf()
{
    // The defaults stand outside m_sections and its index, so sections() does not list them and
    // removeSection() cannot find them. The name is needed for their header in documentText().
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
    // readAll() returns whatever it got before an error, so without this check a partial file
    // would be parsed as if it were whole.
    if (file.error() != QFileDevice::NoError)
        return false;
    file.close();
    readData(data, encoding, path);
    return true;
}

void myconf::readData(const QByteArray &data, const QString &encoding, const QString &sourceName)
{
    // Decoding finishes before the parser starts, so undecodable bytes throw while the document is
    // still unchanged.
    const QString text = IniCodec::decode(data, encoding);
    IniReader(*this, sourceName).parse(text);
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
    // Needs its own test, since the index that hasSection() asks does not hold the defaults.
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
    // A missing section answers false here even when the defaults hold the key.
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
    // An own key without a value still hides a default of the same name: the fallback above
    // depends on the entry, not on its value.
    if (!entry->value)
        return std::nullopt;
    return IniExpander(*this, own, section).expand(key, *entry->value);
}

QList<QPair<QString, QString>> myconf::items(const QString &section) const
{
    const Section *own = resolveSection(section, Read);
    QList<QPair<QString, QString>> pairs;
    IniExpander expander(*this, own, section);
    const auto add = [&](const Entry &entry) {
        pairs.append(qMakePair(entry.key, entry.value ? expander.expand(entry.key, *entry.value) : QString()));
    };
    // With defaults a=1, b=2 and a section holding b=3, c=4, the result is a=1, b=3, c=4. For
    // "DEFAULT" itself the second loop adds nothing, as its keys are all defaults.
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
    // Both checks run before the section is looked up, so a bad value is reported even when the
    // section is missing too.
    if (value && !value->isEmpty()) {
        const qsizetype at = IniExpander::strayPercentAt(*value);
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
    // `before` must be another object than this document, or the removal would erase from the list
    // being walked.
    for (const Section &section : before.m_sections) {
        if (!after.hasSection(section.name))
            removeSection(section.name);
    }
    applySectionChanges(&before.m_defaults, after.m_defaults, true);
    for (const Section &section : after.m_sections)
        applySectionChanges(before.findSection(section.name), section, false);
}

// With before x=1, y=2 and after x=1, y=5, a target holding x=9, y=2, z=3 ends as x=9, y=5, z=3: x
// did not change between the two, and z is in neither.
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
        // No value and the empty text compare as different, so going from one to the other counts
        // as a change.
        if (old && old->value == entry.value)
            continue;
        // The section comes back with its changed keys only; the unchanged ones were skipped
        // above.
        if (!target)
            target = &sectionAt(appendSection(after.name));
        target->put(entry.key, entry.value);
    }
}

void myconf::write(QIODevice &device, QTextCodec *codec) const
{
    const QByteArray bytes = IniCodec::encode(documentText(), codec ? codec : QTextCodec::codecForLocale());
    // Catches both a short count and -1. A buffering device may still fail when it flushes, which
    // is left to the caller to check.
    if (device.write(bytes) != bytes.size())
        throw IniError(IniError::FileNotWritten, device.errorString());
}

QString myconf::documentText() const
{
    const QString lineEnd = QStringLiteral("\r\n");
    // The tab marks a continuation line: key k with the lines a and b becomes "k=a", then a tab
    // and "b".
    const QString continuation = QStringLiteral("\r\n\t");
    QString text;
    const auto writeSection = [&](const Section &section) {
        text += QLatin1Char('[') + section.name + QLatin1Char(']') + lineEnd;
        for (const Entry &entry : section.entries) {
            text += entry.key;
            // A key without a value is written bare, as "k", while the empty text gives "k=",
            // which keeps the two apart.
            if (entry.value) {
                text += QLatin1Char('=');
                QString value = *entry.value;
                text += value.replace(QLatin1Char('\n'), continuation);
            }
            text += lineEnd;
        }
        text += lineEnd;
    };
    // Empty defaults get no header, whereas a named section is written even when empty.
    if (!m_defaults.entries.empty())
        writeSection(m_defaults);
    for (const Section &section : m_sections)
        writeSection(section);
    return text;
}

// The reference lasts only until m_sections next grows or shrinks; the index is not checked.
myconf::Section &myconf::sectionAt(int index)
{
    return index == DefaultsIndex ? m_defaults : m_sections[size_t(index)];
}

const myconf::Section *myconf::findSection(const QString &name) const
{
    const auto it = m_sectionIndex.constFind(name);
    return it == m_sectionIndex.constEnd() ? nullptr : &m_sections[size_t(*it)];
}

// The caller must know that the name is absent: a second section of that name would take over the
// index entry and hide the first.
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
    // Only Check can yield null, which is why set() and removeOption() use the result directly.
    if (use == Check)
        return nullptr;
    throw IniError(IniError::MissingSection, QStringLiteral("No section: %1").arg(quoted(section)), section);
}

myconf::Section *myconf::resolveSection(const QString &section, Use use)
{
    // as_const selects the const overload; without it this function would call itself. Casting
    // const away is allowed because this overload runs only on a non-const document.
    return const_cast<Section *>(std::as_const(*this).resolveSection(section, use));
}
