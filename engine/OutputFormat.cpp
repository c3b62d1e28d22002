#include "OutputFormat.h"

#include "OfficeEngine.h"
#include "OfficeEngineError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Row
{
    // The Word file format, or OfficeEngine::PdfFormat.
    int fileFormat;
    const char *extension;
    const char *filterName;
    // %1 stands for the character set of the code page.
    const char *filterOptions;
    QVector<OutputFormat::Setting> filterData;
    SafeOutput::Format outputCheck;
};

const QVector<Row> &targets()
{
    // Text with Windows line ends and without a byte order mark, as Word
    // writes it.
    static const QVector<Row> table{
        {OfficeEngine::wdFormatEncodedText, "txt", "Text (encoded)", "%1,CRLF,,,false", {}, SafeOutput::Format::Text},
        {OfficeEngine::wdFormatXMLDocument, "docx", "MS Word 2007 XML", "", {}, SafeOutput::Format::Docx},
        {OfficeEngine::wdFormatDocument97, "doc", "MS Word 97", "", {}, SafeOutput::Format::Doc},
        {OfficeEngine::PdfFormat, "pdf", "writer_pdf_Export", "",
         {{QStringLiteral("ExportBookmarks"), true}}, SafeOutput::Format::Pdf},
    };
    return table;
}

// LibreOffice's names of the character sets that Word's code pages map to.
// LibreOffice takes an unknown name without complaint and writes garbage, so
// only these are accepted.
QString characterSet(int codePage)
{
    switch (codePage) {
    case 65001: return QStringLiteral("UTF8");
    case 936: return QStringLiteral("MS_936");
    case 54936: return QStringLiteral("GB_18030");
    case 950: return QStringLiteral("MS_950");
    case 1252: return QStringLiteral("MS_1252");
    case 1200: return QStringLiteral("UNICODE");
    case 20127: return QStringLiteral("ASCII_US");
    case 28591: return QStringLiteral("ISO_8859_1");
    default: return QString();
    }
}

// A value in LibreOffice's JSON form of filter data, which names UNO's
// types.
QJsonObject jsonSetting(const QVariant &value)
{
    QString type = QStringLiteral("string");
    if (value.userType() == QMetaType::Bool)
        type = QStringLiteral("boolean");
    else if (value.userType() == QMetaType::Int)
        type = QStringLiteral("long");
    return {{QStringLiteral("type"), type}, {QStringLiteral("value"), value.toString()}};
}

} // namespace

std::optional<OutputFormat::Target> OutputFormat::forTypeWord(const QString &typeWord)
{
    for (const Row &row : targets()) {
        if (typeWord == QLatin1String(row.extension))
            return Target{row.fileFormat, QByteArray(row.filterOptions).contains("%1"), row.outputCheck};
    }
    return std::nullopt;
}

OutputFormat OutputFormat::forWordFormat(int fileFormat, int codePage)
{
    if (fileFormat == OfficeEngine::PdfFormat)
        throw OfficeEngineError(QStringLiteral("不支持的文件格式：%1").arg(fileFormat));
    return of(fileFormat, codePage);
}

OutputFormat OutputFormat::pdf(const PdfOptions &options)
{
    OutputFormat format = of(OfficeEngine::PdfFormat, 0);
    // Comments become annotations, and tracked changes are drawn as the
    // document shows them; without comments, the changes are accepted.
    format.m_filterData.append({QStringLiteral("ExportNotes"), options.comments});
    format.m_filterData.append({QStringLiteral("UseTaggedPDF"), options.tagged});
    format.m_showsFinalText = !options.comments;
    // Pictures as they are unless asked otherwise: LibreOffice's own JPEG
    // quality is the default one.
    if (options.imageQuality != PdfOptions::DefaultImageQuality)
        format.m_filterData.append({QStringLiteral("Quality"), qBound(1, options.imageQuality, 100)});
    if (options.maxImageResolution > 0) {
        format.m_filterData.append({QStringLiteral("ReduceImageResolution"), true});
        format.m_filterData.append({QStringLiteral("MaxImageResolution"), options.maxImageResolution});
    }
    // 1 to 3 are PDF/A-1b to -3b; LibreOffice then embeds every font.
    if (options.pdfa > 0)
        format.m_filterData.append({QStringLiteral("SelectPdfVersion"), qBound(1, options.pdfa, PdfOptions::MaxPdfa)});
    return format;
}

OutputFormat OutputFormat::of(int fileFormat, int codePage)
{
    for (const Row &target : targets()) {
        if (target.fileFormat != fileFormat)
            continue;
        OutputFormat format;
        format.m_filterName = QString::fromLatin1(target.filterName);
        format.m_filterOptions = QString::fromLatin1(target.filterOptions);
        format.m_filterData = target.filterData;
        format.m_extension = QString::fromLatin1(target.extension);
        format.m_outputCheck = target.outputCheck;
        format.m_showsFinalText = target.fileFormat == OfficeEngine::wdFormatEncodedText;
        if (format.m_filterOptions.contains(QLatin1String("%1"))) {
            const QString charset = characterSet(codePage);
            if (charset.isEmpty())
                throw OfficeEngineError(QStringLiteral("不支持的文本编码：代码页 %1").arg(codePage));
            format.m_filterOptions = format.m_filterOptions.arg(charset);
        }
        return format;
    }
    throw OfficeEngineError(QStringLiteral("不支持的文件格式：%1").arg(fileFormat));
}

QString OutputFormat::convertTo() const
{
    QString argument = m_extension + QLatin1Char(':') + m_filterName;
    if (!m_filterData.isEmpty()) {
        QJsonObject data;
        for (const Setting &setting : m_filterData)
            data.insert(setting.name, jsonSetting(setting.value));
        argument += QLatin1Char(':') + QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    } else if (!m_filterOptions.isEmpty()) {
        argument += QLatin1Char(':') + m_filterOptions;
    }
    return argument;
}
