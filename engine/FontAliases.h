#pragma once

#include <QByteArray>
#include <QString>

// The fonts Word documents name, as the engines find them. Word documents
// name Windows fonts; the machine has metric-compatible families for the
// common Latin ones (fontconfig's own aliases) and, through the aliases
// every engine starts with, a face of the same kind for the common Chinese
// ones. Everything here asks fontconfig with those aliases, as the engine
// sees them.
class FontAliases
{
public:
    // The fontconfig settings of an engine: the machine's own, then the
    // aliases. An engine is started with them as its FONTCONFIG_FILE.
    static QByteArray engineConfig();

    // What fontconfig draws `family` with when the machine has neither
    // that family nor an alias for it; empty when it has one. asian: the
    // name is a document's font for Chinese text, whose stand-in must
    // have Chinese glyphs.
    static QString substituteFor(const QString &family, bool asian);
};
