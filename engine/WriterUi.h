#pragma once

#include <QString>

// Writer's user-interface files of a LibreOffice, which a no-GUI Writer
// (libreoffice-writer-nogui) or a trimmed container lacks. Over UNO,
// Writer builds parts of a hidden document's interface from them (for
// comments, for instance) and aborts without them.
class WriterUi
{
public:
    // Where they are for the LibreOffice whose program folder is programDir.
    static QString folder(const QString &programDir);
    static bool isInstalled(const QString &programDir);
};
