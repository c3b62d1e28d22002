#pragma once

#include "PdfOptions.h"
#include "SafeOutput.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

// What LibreOffice is told to write for one target, through UNO
// (storeToURL) and through the one-call converter (--convert-to) alike:
// the filter, its options and its filter data, the output's extension and
// the check its file must pass before it is put in place.
class OutputFormat
{
public:
    // One entry of a filter's FilterData: a bool, an int or a text.
    struct Setting
    {
        QString name;
        QVariant value;
    };

    // What a job's type word ("txt", "docx", "doc", "pdf": the extension of
    // its outputs) asks of an engine: the Word file format (PdfFormat for a
    // PDF), whether the output is text in the job's code page, and the check
    // its file passes. None for a word that names no target.
    struct Target
    {
        int fileFormat;
        bool usesCodePage;
        SafeOutput::Format outputCheck;
    };
    static std::optional<Target> forTypeWord(const QString &typeWord);

    // The target of a Word file format given to saveActiveAs: 7 in the
    // character set of `codePage`, 12 or 0. Throws OfficeEngineError for
    // another format, and for a code page without a character set we know.
    static OutputFormat forWordFormat(int fileFormat, int codePage);
    // PDF with bookmarks made from its headings, its comments, tags, PDF/A
    // level and pictures as `options` say.
    static OutputFormat pdf(const PdfOptions &options = PdfOptions());

    QString filterName() const { return m_filterName; }
    // The filter's FilterOptions text; empty when it takes none.
    QString filterOptions() const { return m_filterOptions; }
    QVector<Setting> filterData() const { return m_filterData; }
    // The argument of soffice --convert-to: "extension:filter", then the
    // options or the filter data (as JSON) after another colon.
    QString convertTo() const;
    QString extension() const { return m_extension; }
    SafeOutput::Format outputCheck() const { return m_outputCheck; }
    // Whether the output holds the document as it reads with every tracked
    // change accepted (a text, a PDF without markup) rather than with its
    // changes as they stand (a Word document, a PDF with markup).
    bool showsFinalText() const { return m_showsFinalText; }

private:
    OutputFormat() = default;
    // fileFormat: a Word file format or OfficeEngine::PdfFormat.
    static OutputFormat of(int fileFormat, int codePage);

    QString m_filterName;
    QString m_filterOptions;
    QVector<Setting> m_filterData;
    QString m_extension;
    SafeOutput::Format m_outputCheck = SafeOutput::Format::Pdf;
    bool m_showsFinalText = false;
};
