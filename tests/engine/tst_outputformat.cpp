#include "engine/OfficeEngine.h"
#include "engine/OfficeEngineError.h"
#include "engine/OutputFormat.h"

#include <QtTest>

Q_DECLARE_METATYPE(SafeOutput::Format)

namespace {

OutputFormat formatOf(int fileFormat, int codePage)
{
    return fileFormat == OfficeEngine::PdfFormat ? OutputFormat::pdf()
                                                 : OutputFormat::forWordFormat(fileFormat, codePage);
}

// "name=value (type)" for each entry: a filter takes a value of the wrong
// type as missing.
QStringList describe(const QVector<OutputFormat::Setting> &settings)
{
    QStringList result;
    for (const OutputFormat::Setting &setting : settings)
        result << QStringLiteral("%1=%2 (%3)").arg(setting.name, setting.value.toString(),
                                                     QLatin1String(setting.value.typeName()));
    return result;
}

} // namespace

class tst_OutputFormat : public QObject
{
    Q_OBJECT

private slots:
    void eachTargetsFilter_data();
    void eachTargetsFilter();
    void pdfOptions_data();
    void pdfOptions();
    void unknownTargetIsRefused_data();
    void unknownTargetIsRefused();
};

void tst_OutputFormat::eachTargetsFilter_data()
{
    QTest::addColumn<int>("fileFormat");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("filterName");
    QTest::addColumn<QString>("filterOptions");
    QTest::addColumn<QStringList>("filterData");
    QTest::addColumn<QString>("convertTo");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<SafeOutput::Format>("outputCheck");

    const QString text = QStringLiteral("Text (encoded)");
    QTest::newRow("txt in UTF-8") << int(OfficeEngine::wdFormatEncodedText) << 65001 << text
                                  << QStringLiteral("UTF8,CRLF,,,false") << QStringList()
                                  << QStringLiteral("txt:Text (encoded):UTF8,CRLF,,,false") << QStringLiteral("txt")
                                  << SafeOutput::Format::Text;
    QTest::newRow("txt in GBK") << int(OfficeEngine::wdFormatEncodedText) << 936 << text
                                << QStringLiteral("MS_936,CRLF,,,false") << QStringList()
                                << QStringLiteral("txt:Text (encoded):MS_936,CRLF,,,false") << QStringLiteral("txt")
                                << SafeOutput::Format::Text;
    QTest::newRow("txt in UTF-16") << int(OfficeEngine::wdFormatEncodedText) << 1200 << text
                                   << QStringLiteral("UNICODE,CRLF,,,false") << QStringList()
                                   << QStringLiteral("txt:Text (encoded):UNICODE,CRLF,,,false")
                                   << QStringLiteral("txt") << SafeOutput::Format::Text;
    // Only text has a character set: another code page changes nothing.
    QTest::newRow("docx, any code page") << int(OfficeEngine::wdFormatXMLDocument) << 1251
                                         << QStringLiteral("MS Word 2007 XML") << QString() << QStringList()
                                         << QStringLiteral("docx:MS Word 2007 XML") << QStringLiteral("docx")
                                         << SafeOutput::Format::Docx;
    QTest::newRow("doc") << int(OfficeEngine::wdFormatDocument97) << 65001 << QStringLiteral("MS Word 97")
                         << QString() << QStringList() << QStringLiteral("doc:MS Word 97") << QStringLiteral("doc")
                         << SafeOutput::Format::Doc;
    QTest::newRow("pdf") << int(OfficeEngine::PdfFormat) << 65001 << QStringLiteral("writer_pdf_Export") << QString()
                         << QStringList{QStringLiteral("ExportBookmarks=true (bool)"),
                                        QStringLiteral("ExportNotes=true (bool)"),
                                        QStringLiteral("UseTaggedPDF=true (bool)")}
                         << QStringLiteral(R"(pdf:writer_pdf_Export:{"ExportBookmarks":{"type":"boolean","value":"true"},)"
                                           R"("ExportNotes":{"type":"boolean","value":"true"},)"
                                           R"("UseTaggedPDF":{"type":"boolean","value":"true"}})")
                         << QStringLiteral("pdf") << SafeOutput::Format::Pdf;
}

void tst_OutputFormat::eachTargetsFilter()
{
    QFETCH(int, fileFormat);
    QFETCH(int, codePage);
    QFETCH(QString, filterName);
    QFETCH(QString, filterOptions);
    QFETCH(QStringList, filterData);
    QFETCH(QString, convertTo);
    QFETCH(QString, extension);
    QFETCH(SafeOutput::Format, outputCheck);

    const OutputFormat format = formatOf(fileFormat, codePage);
    QCOMPARE(format.filterName(), filterName);
    QCOMPARE(format.filterOptions(), filterOptions);
    QCOMPARE(describe(format.filterData()), filterData);
    QCOMPARE(format.convertTo(), convertTo);
    QCOMPARE(format.extension(), extension);
    QCOMPARE(format.outputCheck(), outputCheck);
}

void tst_OutputFormat::pdfOptions_data()
{
    QTest::addColumn<bool>("comments");
    QTest::addColumn<bool>("tagged");
    QTest::addColumn<int>("pdfa");
    QTest::addColumn<QStringList>("filterData");

    const QString bookmarks = QStringLiteral("ExportBookmarks=true (bool)");
    QTest::newRow("neither comments nor tags")
        << false << false << 0
        << QStringList{bookmarks, QStringLiteral("ExportNotes=false (bool)"), QStringLiteral("UseTaggedPDF=false (bool)")};
    QTest::newRow("PDF/A-1b") << true << true << 1
                              << QStringList{bookmarks, QStringLiteral("ExportNotes=true (bool)"),
                                             QStringLiteral("UseTaggedPDF=true (bool)"),
                                             QStringLiteral("SelectPdfVersion=1 (int)")};
    QTest::newRow("PDF/A-3b, untagged") << true << false << 3
                                        << QStringList{bookmarks, QStringLiteral("ExportNotes=true (bool)"),
                                                       QStringLiteral("UseTaggedPDF=false (bool)"),
                                                       QStringLiteral("SelectPdfVersion=3 (int)")};
}

void tst_OutputFormat::pdfOptions()
{
    QFETCH(bool, comments);
    QFETCH(bool, tagged);
    QFETCH(int, pdfa);
    QFETCH(QStringList, filterData);

    PdfOptions options;
    options.comments = comments;
    options.tagged = tagged;
    options.pdfa = pdfa;
    const OutputFormat format = OutputFormat::pdf(options);
    QCOMPARE(describe(format.filterData()), filterData);
    // The one-call converter is told the same, with each value's UNO type.
    if (pdfa > 0)
        QVERIFY2(format.convertTo().contains(QStringLiteral(R"("SelectPdfVersion":{"type":"long","value":"%1"})").arg(pdfa)),
                 qPrintable(format.convertTo()));
}

void tst_OutputFormat::unknownTargetIsRefused_data()
{
    QTest::addColumn<int>("fileFormat");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    // LibreOffice would take a character set it does not know and write
    // garbage.
    QTest::newRow("txt in a code page without a character set")
        << int(OfficeEngine::wdFormatEncodedText) << 1251 << QStringLiteral("不支持的文本编码：代码页 1251");
    QTest::newRow("a format Word has, LibreOffice not here") << 5 << 65001 << QStringLiteral("不支持的文件格式：5");
    QTest::newRow("pdf is no Word file format") << int(OfficeEngine::PdfFormat) << 65001
                                                << QStringLiteral("不支持的文件格式：-1");
}

void tst_OutputFormat::unknownTargetIsRefused()
{
    QFETCH(int, fileFormat);
    QFETCH(int, codePage);
    QFETCH(QString, text);
    try {
        OutputFormat::forWordFormat(fileFormat, codePage);
        QFAIL("accepted");
    } catch (const OfficeEngineError &e) {
        QCOMPARE(e.text(), text);
        QVERIFY(!e.engineDied());
    }
}

QTEST_GUILESS_MAIN(tst_OutputFormat)
#include "tst_outputformat.moc"
