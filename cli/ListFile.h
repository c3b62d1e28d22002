#pragma once

#include "public/Result.h"

#include <QString>
#include <QStringList>

// A list of paths in a file, as `find` writes it: one path a line, or each
// path ended by a NUL byte (find -print0), which lets a name hold a line
// break. Entries are file names in UTF-8 or, in a list that is not valid
// UTF-8, in the local 8-bit encoding (the ANSI code page on Windows), taken
// as they are: blanks at either end belong to the name. A carriage return before a
// line's end is dropped, as a list written on Windows has one there (a name
// that ends with one needs the NUL form). Empty entries are passed over.
//
// An entry the locale cannot decode (GBK bytes on a UTF-8 system) names a
// file no QString can reach: it goes to `undecodable`, escaped for people
// to read (escapedFileName), instead of `entries`.
class ListFile
{
public:
    enum Separator { Lines, Nul };

    // Reads `fileName` ("-": standard input); a failure says why it cannot
    // be read, or that standard input was closed when the program started.
    static Result read(const QString &fileName, Separator separator, QStringList *entries,
                       QStringList *undecodable = nullptr);

    // The entries of `bytes`; without `undecodable`, an undecodable entry
    // is kept as the locale decodes it.
    static QStringList split(const QByteArray &bytes, Separator separator, QStringList *undecodable = nullptr);
};
