#pragma once

#include <QString>

// Which of LibreOffice's import filters may open a document, by the
// document's extension: a .doc only with the Word 97–2003 and earlier Word
// filters, and with the RTF filter inside the sandbox (Word itself opens RTF
// saved under a .doc name, and such files are common); a .docx only with the
// Word 2007–365 filters; either with the plain-text filter, which fetches
// nothing. Other formats have importers of their own that
// fetch and embed what their links name (an HTML page's pictures, an ODF
// file's linked sections), so a file whose content is one of them under a
// Word name is refused. Other extensions are not restricted.
class FilterChoice
{
public:
    struct Choice
    {
        // The filter to load it with; empty: LibreOffice's choice.
        QString filter;
        // Why it is not loaded at all; empty when it is.
        QString refusal;
    };

    // How to load `path`, whose content type detection took for `detected`
    // (empty when it named nothing): with that filter when the extension
    // allows it; with LibreOffice's own choice when detection named nothing
    // or only plain text (its loader also weighs the extension, so a damaged
    // Word file fails as one), checked after the load by loadedRefusal();
    // else refused.
    static Choice choose(const QString &path, const QString &detected, bool confined);
    // Why a document that LibreOffice loaded with `used` may not be kept;
    // empty when it may.
    static QString loadedRefusal(const QString &path, const QString &used, bool confined);
    // The filter the one-call converter is told to use (--infilter): the
    // one the engine read the document with (`detected`) when allowed or
    // plain text, else the extension's own Word filter, which fails on
    // anything else; empty for a refused document. Other extensions get
    // `detected`.
    static QString forConverter(const QString &path, const QString &detected, bool confined);
};
