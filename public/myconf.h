#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QIODevice;
class QTextCodec;

// The in-memory INI document behind every settings file: ordered sections of
// ordered keys, plus the "DEFAULT" section whose keys every section sees.
//
// Keys keep their letter case and are never folded. A value is text (line
// feeds between its lines) or no value at all (std::nullopt), which differs
// from the empty text. Values are stored raw; "%%" and "%(name)s" are
// expanded only when a value is read out with get() or items().
//
// Every failure is thrown as IniError with its kind and reason text. A failed
// lookup or change leaves the document as it was; a read that stops keeps
// what the lines before the failing line put in.
class myconf
{
public:
    using Value = std::optional<QString>;

    myconf();

    // Reads the file into this document, adding to what is already there.
    // Returns false, changing nothing, when the file cannot be opened or read
    // (missing, a folder, no permission, not a regular file). `encoding` is
    // "utf-8" (a byte-order mark stays as U+FEFF), "utf-8-sig" (a leading
    // byte-order mark is skipped), "gbk" or another name Qt knows; decoding
    // is strict. Reason texts name the path as given here.
    bool read(const QString &path, const QString &encoding = QStringLiteral("utf-8"));
    // The same from bytes already in memory; `sourceName` stands for the path.
    void readData(const QByteArray &data, const QString &encoding, const QString &sourceName);

    QStringList sections() const;
    bool hasSection(const QString &section) const;
    // Refuses "DEFAULT", the empty name and an existing name.
    void addSection(const QString &section);
    // Returns whether the section was there. "DEFAULT" is never removed.
    bool removeSection(const QString &section);

    // "DEFAULT" and the empty name look at the defaults section only.
    bool hasOption(const QString &section, const QString &key) const;
    // The expanded value, taken from the section or else from the defaults.
    Value get(const QString &section, const QString &key) const;
    // The defaults' keys first (with the section's own value where it has
    // one), then the section's other keys; no value reads as the empty text.
    QList<QPair<QString, QString>> items(const QString &section) const;
    // "DEFAULT" and the empty name store into the defaults section. A text
    // value must pass the percent check and hold no carriage return.
    void set(const QString &section, const QString &key, const Value &value);
    // Returns whether the key was there.
    bool removeOption(const QString &section, const QString &key);

    // Makes in this document the changes that turn `before` into `after`:
    // keys added or given another value, keys and sections removed, sections
    // added. What both hold alike is left as this document has it, and a
    // key changed in a section this document lacks brings the section back.
    void applyChanges(const myconf &before, const myconf &after);

    // Writes the whole document with CR LF line ends in `codec` (the
    // locale's code page when null). The text is encoded in full before
    // anything reaches the device, so an unencodable character writes
    // nothing.
    void write(QIODevice &device, QTextCodec *codec = nullptr) const;

private:
    struct Entry {
        QString key;
        Value value;
        // The read that last stored the key; a key may occur once per file.
        quint64 readId = 0;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
        QHash<QString, int> index;

        const Entry *find(const QString &key) const;
        // Sets the key, keeping its place when it exists; returns its index.
        int put(const QString &key, const Value &value);
        bool remove(const QString &key);
    };
    // The parser and the interpolation work on the sections directly.
    friend class IniReader;
    friend class IniExpander;

    static inline const QString DefaultSectionName = QStringLiteral("DEFAULT");
    static constexpr int DefaultsIndex = -1;

    Section &sectionAt(int index);
    // applyChanges() for one section; `before` is null for a section added.
    void applySectionChanges(const Section *before, const Section &after, bool defaults);
    const Section *findSection(const QString &name) const;
    int appendSection(const QString &name);
    enum Use { Read, Check, Change };
    // The section a name stands for, the defaults section for "DEFAULT".
    // A missing section is null for Check and throws IniError otherwise.
    const Section *resolveSection(const QString &section, Use use) const;
    Section *resolveSection(const QString &section, Use use);
    QString documentText() const;

    Section m_defaults;
    std::vector<Section> m_sections;
    QHash<QString, int> m_sectionIndex;
    quint64 m_reads = 0;
};
