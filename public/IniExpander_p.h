#pragma once

#include "myconf.h"

#include <QString>
#include <QStringView>

// Interpolation: "%%" and "%(name)s" in the values of one section (or of the
// defaults alone), a name found in the section or else in the defaults. One
// IniExpander serves one get() or items() call, and the size bounds apply to
// that call as a whole. Failures are thrown as IniError.
class IniExpander
{
public:
    // `section` is null for the defaults alone.
    IniExpander(const myconf &doc, const myconf::Section *section, const QString &sectionName);

    QString expand(const QString &key, const QString &raw);

    // The check set() makes before it stores a value: the position of a "%"
    // left over once "%%" and then every well-formed "%(name)s" are taken
    // out, counted in that reduced copy; -1 when none is left.
    static qsizetype strayPercentAt(const QString &value);

private:
    void expandInto(QString &out, const QString &key, const QString &raw, QStringView rest, int depth);
    void append(QString &out, const QString &key, const QString &raw, QStringView text, bool substituted);
    [[noreturn]] void throwTooLarge(const QString &key, const QString &raw) const;

    const myconf &m_doc;
    const myconf::Section *m_section;
    const QString m_sectionName;
    qint64 m_chars = 0;
    qint64 m_references = 0;
};
