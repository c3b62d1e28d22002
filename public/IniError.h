#pragma once

#include <QString>

#include <stdexcept>

// A failure of the INI document (myconf) or of writing it to a file. The
// kind lets callers tell failures apart without parsing texts; the reason is
// the text shown to the user. what() holds the reason in UTF-8.
class IniError : public std::runtime_error
{
public:
    enum Kind {
        // Reading a file.
        FileNotFound,
        DecodingFailure,
        UnknownEncoding,
        MissingSectionHeader,   // reason begins with "File contains no section headers."
        BadLines,
        DuplicateSection,
        DuplicateKey,
        ContinuationWithoutValue,
        // Looking up and expanding values.
        MissingSection,
        MissingKey,
        BadPercent,
        BadReference,
        MissingReference,
        ReferenceWithoutValue,
        TooDeep,
        ExpansionTooLarge,
        // Changing the document.
        PercentCheck,
        LineBreakCheck,
        InvalidSectionName,
        ExistingSection,
        // Writing the document out.
        EncodingFailure,
        FolderNotCreated,
        FileNotWritten,
    };

    // `section` names the section a failure concerns, where the caller needs
    // it (the store drops the section that holds a duplicate key).
    IniError(Kind kind, const QString &reason, const QString &section = QString());

    Kind kind() const { return m_kind; }
    QString text() const { return m_reason; }
    QString section() const { return m_section; }

private:
    Kind m_kind;
    QString m_reason;
    QString m_section;
};
