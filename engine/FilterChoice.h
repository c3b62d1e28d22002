#pragma once

#include <QString>

// Which of LibreOffice's import filters may open a document, by the
// document's extension: a .doc only with the Word 97–2003 and earlier Word
// filters, and with the RTF filter inside the sandbox (Word itself opens RTF
// saved under a .doc name, and such files are common); a .docx only with the
// Word 2007–365 filters. Other formats have importers of their own that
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
    // (empty when it named nothing). A Word name with content no filter
    // recognised, or that only the plain-text filter takes (as a damaged
    // Word file), is loaded with the extension's own filter, which then
    // fails as for any damaged document.
    static Choice choose(const QString &path, const QString &detected, bool confined);
};
