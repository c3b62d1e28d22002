/*
 * Reads the saving application's name and its page and character counts out of a document,
 * choosing the reader by the file's first bytes. A ZIP archive has its app.xml unpacked and
 * parsed; anything else is tried as a compound file with a summary stream. Whatever cannot be
 * opened, is too large or lacks the properties gives an empty name and zeros, which byWord() does
 * not match.
 */
#include "bench/realworld/RecordedPages.h"

#include "bench/realworld/CompoundFile.h"
#include "bench/realworld/SummaryInformation.h"
#include "bench/realworld/ZipArchive.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// Larger documents exist; none of the corpus is.
constexpr qint64 LargestSource = 256 * 1024 * 1024;
constexpr qint64 LargestProperties = 1024 * 1024;

// The children of app.xml's root element that are wanted, by local name:
// the namespace is that of the extended properties, however prefixed.
RecordedPages fromAppXml(const QByteArray &xml)
{
    RecordedPages result;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The root element is at depth 1 and its children at 2, so an element of the same name
        // nested deeper is passed over.
        ++depth;
        if (depth != 2)
            continue;
        if (reader.name() == QLatin1String("Application")) {
            result.application = reader.readElementText().trimmed();
            // readElementText() has already consumed the end tag, so the loop will not see it.
            // Without this step the next sibling would count as depth 3 and be skipped.
            --depth;
        } else if (reader.name() == QLatin1String("Pages")) {
            // Text that is not a number, or a negative one, becomes 0, the value for no record.
            result.pages = qMax(0, reader.readElementText().trimmed().toInt());
            --depth;
        } else if (reader.name() == QLatin1String("Characters")) {
            result.characters = qMax(0, reader.readElementText().trimmed().toInt());
            --depth;
        }
    }
    return result;
}

} // namespace

bool RecordedPages::byWord() const
{
    // "Microsoft Office Word", "Microsoft Word 8.0", "Microsoft Macintosh
    // Word", "Microsoft Word for Windows 95"; not "Microsoft Office Outlook".
    static const QRegularExpression word(QStringLiteral("^Microsoft\\b.*\\bWord\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    return word.match(application).hasMatch();
}

RecordedPages RecordedPages::of(const QString &file)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly) || source.size() > LargestSource)
        return RecordedPages();
    const QByteArray bytes = source.readAll();
    // The signature of a ZIP local file header, which stands first in an ordinary archive.
    if (bytes.startsWith("PK\x03\x04")) {
        const QByteArray xml = ZipArchive(bytes).member(QStringLiteral("docProps/app.xml"), LargestProperties);
        return xml.isEmpty() ? RecordedPages() : fromAppXml(xml);
    }
    const CompoundFile compound(bytes);
    const QByteArray stream = compound.stream(QStringLiteral("\005SummaryInformation"), LargestProperties);
    if (stream.isEmpty())
        return RecordedPages();
    const SummaryInformation summary = SummaryInformation::read(stream);
    RecordedPages result;
    result.application = summary.application;
    result.pages = summary.pages;
    result.characters = summary.characters;
    return result;
}
