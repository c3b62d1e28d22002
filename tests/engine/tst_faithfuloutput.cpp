#include "EngineTestSupport.h"
#include "PdfTools.h"
#include "WordFixture.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/OfficeEngineError.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace EngineTestSupport;
using namespace PdfTools;

namespace {

// A document under review: an insertion and a deletion, a tracked format
// change, a paragraph moved down, a change in a table and one in a
// footnote. Read with every change accepted it says:
//   Kept text. INSERTEDWORDS / FORMATCHANGED / Middle paragraph. /
//   MOVEDPARAGRAPH / Cell NEWCELL / Footnote here, note: Note NEWNOTE
QByteArray documentUnderReview()
{
    const QByteArray by = " w:author=\"Reviewer\" w:date=\"2026-05-01T10:00:00Z\"";
    const QByteArray body =
        "<w:p><w:r><w:t xml:space=\"preserve\">Kept text. </w:t></w:r>"
        "<w:del w:id=\"1\"" + by + "><w:r><w:delText>DELETEDWORDS</w:delText></w:r></w:del>"
        "<w:ins w:id=\"2\"" + by + "><w:r><w:t>INSERTEDWORDS</w:t></w:r></w:ins></w:p>"
        "<w:p><w:r><w:rPr><w:b/><w:rPrChange w:id=\"3\"" + by + "><w:rPr/></w:rPrChange></w:rPr>"
        "<w:t>FORMATCHANGED</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:rPr><w:moveFrom w:id=\"4\"" + by + "/></w:rPr></w:pPr>"
        "<w:moveFromRangeStart w:id=\"5\" w:name=\"move1\"" + by + "/>"
        "<w:moveFrom w:id=\"6\"" + by + "><w:r><w:t>MOVEDPARAGRAPH</w:t></w:r></w:moveFrom>"
        "<w:moveFromRangeEnd w:id=\"5\"/></w:p>"
        "<w:p><w:r><w:t>Middle paragraph.</w:t></w:r></w:p>"
        "<w:p><w:moveToRangeStart w:id=\"7\" w:name=\"move1\"" + by + "/>"
        "<w:moveTo w:id=\"8\"" + by + "><w:r><w:t>MOVEDPARAGRAPH</w:t></w:r></w:moveTo>"
        "<w:moveToRangeEnd w:id=\"7\"/></w:p>"
        "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>"
        "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr><w:p>"
        "<w:r><w:t xml:space=\"preserve\">Cell </w:t></w:r>"
        "<w:del w:id=\"9\"" + by + "><w:r><w:delText>OLDCELL</w:delText></w:r></w:del>"
        "<w:ins w:id=\"10\"" + by + "><w:r><w:t>NEWCELL</w:t></w:r></w:ins></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>Footnote here</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>";
    WordFixture::Parts parts;
    parts.footnotes =
        "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> Note </w:t></w:r>"
        "<w:del w:id=\"11\"" + by + "><w:r><w:delText>OLDNOTE</w:delText></w:r></w:del>"
        "<w:ins w:id=\"12\"" + by + "><w:r><w:t>NEWNOTE</w:t></w:r></w:ins></w:p></w:footnote>";
    return WordFixture::docx(body, parts);
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// One part of a .docx, as unzip gives it.
QByteArray zipPart(const QString &archive, const QString &part)
{
    QProcess process;
    process.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, part});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

QByteArray utf16(const char *text)
{
    const QString string = QString::fromLatin1(text);
    return QByteArray(reinterpret_cast<const char *>(string.utf16()), string.size() * 2);
}

// The words of a text in one line, whatever line ends and spacing the
// writer chose.
QString words(const QString &text)
{
    return text.simplified();
}

} // namespace

// What the real engine writes: the document as it reads, on the machine's
// fonts and layout.
class tst_FaithfulOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void trackedChanges_data();
    void trackedChanges();
    void wordFontsKeepTheirKind();
    void missingFontsAreNamed_data();
    void missingFontsAreNamed();
    void staleTableOfContents_data();
    void staleTableOfContents();
    void smallerPictures_data();
    void smallerPictures();
    void textReadsTheSameLaidOutOrNot_data();
    void textReadsTheSameLaidOutOrNot();

private:
    // Converts `source` to `out` through the engine, as the job would.
    void convert(const QString &source, const QString &out, const PdfOptions &options);

    std::unique_ptr<LibreOfficeEngine> m_engine;
    QTemporaryDir m_dir;
};

void tst_FaithfulOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_engine = std::make_unique<LibreOfficeEngine>();
    m_engine->initialiseThread();
    try {
        m_engine->loadTypeLibrary();
        m_engine->start();
    } catch (const OfficeEngineError &e) {
        QFAIL(qPrintable(e.text()));
    }
}

void tst_FaithfulOutput::cleanupTestCase()
{
    if (m_engine)
        m_engine->quit();
    m_engine.reset();
}

void tst_FaithfulOutput::convert(const QString &source, const QString &out, const PdfOptions &options)
{
    m_engine->setPdfOptions(options);
    const QString suffix = QFileInfo(out).suffix();
    if (suffix == QLatin1String("pdf")) {
        const OfficeEngine::Document document = m_engine->openForExport(source);
        m_engine->exportAsPdf(document, out);
        m_engine->closeWithoutSaving(document);
        return;
    }
    const int format = suffix == QLatin1String("txt")    ? OfficeEngine::wdFormatEncodedText
                       : suffix == QLatin1String("docx") ? OfficeEngine::wdFormatXMLDocument
                                                         : OfficeEngine::wdFormatDocument97;
    m_engine->openForSaving(source);
    m_engine->saveActiveAs(out, format, 65001);
    m_engine->closeActive();
}

void tst_FaithfulOutput::trackedChanges_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("comments");
    // Whether the output shows the document with its changes accepted.
    QTest::addColumn<bool>("final");

    QTest::newRow("txt") << "txt" << true << true;
    QTest::newRow("pdf without markup") << "pdf" << false << true;
    QTest::newRow("pdf with markup") << "pdf" << true << false;
    QTest::newRow("docx keeps the revisions") << "docx" << true << false;
    QTest::newRow("doc keeps the revisions") << "doc" << true << false;
}

void tst_FaithfulOutput::trackedChanges()
{
    QFETCH(QString, target);
    QFETCH(bool, comments);
    QFETCH(bool, final);

    const QString source = m_dir.filePath(QStringLiteral("修订 %1.docx").arg(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(writeFile(source, documentUnderReview()));
    const QByteArray before = fileHash(source);
    // Under a name of its own: a .docx output must not find its source there.
    const QString out = m_dir.filePath(QStringLiteral("输出 %1.%2").arg(QString::fromLatin1(QTest::currentDataTag()), target));
    PdfOptions options;
    options.comments = comments;
    try {
        convert(source, out, options);
    } catch (const OfficeEngineError &e) {
        QFAIL(qPrintable(e.text()));
    }
    QCOMPARE(fileHash(source), before);
    QVERIFY(QFileInfo::exists(out));

    if (target == QLatin1String("docx")) {
        const QByteArray xml = zipPart(out, QStringLiteral("word/document.xml"));
        QVERIFY2(xml.contains("DELETEDWORDS") && xml.contains("<w:del ") && xml.contains("<w:ins "), xml.constData());
        QVERIFY(xml.contains("OLDCELL"));
        QVERIFY(zipPart(out, QStringLiteral("word/footnotes.xml")).contains("OLDNOTE"));
        return;
    }
    if (target == QLatin1String("doc")) {
        const QByteArray doc = readAll(out);
        QVERIFY(doc.contains("DELETEDWORDS") || doc.contains(utf16("DELETEDWORDS")));
        QVERIFY(doc.contains("OLDCELL") || doc.contains(utf16("OLDCELL")));
        return;
    }
    if (target == QLatin1String("txt")) {
        // Line by line: a moved paragraph leaves no empty line at its old
        // place. The footnote's text is not part of a text export.
        QCOMPARE(QString::fromUtf8(readAll(out)),
                 QStringLiteral("Kept text. INSERTEDWORDS\r\nFORMATCHANGED\r\nMiddle paragraph.\r\nMOVEDPARAGRAPH\r\n"
                                "Cell NEWCELL\r\nFootnote here1\r\n"));
        return;
    }
    const QString text = words(pdfText(out));
    if (!final) {
        QVERIFY2(text.contains(QStringLiteral("DELETEDWORDS")), qPrintable(text));
        return;
    }
    QVERIFY2(text.startsWith(QStringLiteral("Kept text. INSERTEDWORDS FORMATCHANGED Middle paragraph. MOVEDPARAGRAPH "
                                            "Cell NEWCELL Footnote here")),
             qPrintable(text));
    for (const char *gone : {"DELETEDWORDS", "OLDCELL", "OLDNOTE"})
        QVERIFY2(!text.contains(QLatin1String(gone)), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("MOVEDPARAGRAPH")), 1);
    QVERIFY2(text.contains(QStringLiteral("Note NEWNOTE")), qPrintable(text));
}

void tst_FaithfulOutput::wordFontsKeepTheirKind()
{
    // A government-style document: a title in 方正小标宋简体, a heading in
    // 黑体, the body in 仿宋_GB2312, with a line in Times New Roman. Each
    // keeps a face of its own kind rather than one fallback for all.
    const auto run = [](const QByteArray &latin, const QByteArray &asian, const QByteArray &text) {
        return "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"" + latin + "\" w:hAnsi=\"" + latin + "\" w:eastAsia=\"" + asian
               + "\"/><w:lang w:eastAsia=\"zh-CN\"/></w:rPr><w:t>" + text + "</w:t></w:r></w:p>";
    };
    const QByteArray body = run("Times New Roman", "方正小标宋简体", "关于做好年度工作的通知")
                            + run("Times New Roman", "黑体", "一、总体要求")
                            + run("Times New Roman", "仿宋_GB2312", "各单位要认真落实各项工作安排。")
                            + run("Times New Roman", "仿宋_GB2312", "Kept in Times New Roman.");
    const QString source = m_dir.filePath(QStringLiteral("通知.docx"));
    QVERIFY(writeFile(source, WordFixture::docx(body)));
    const QString out = m_dir.filePath(QStringLiteral("通知.pdf"));
    try {
        convert(source, out, PdfOptions());
    } catch (const OfficeEngineError &e) {
        QFAIL(qPrintable(e.text()));
    }
    QStringList fonts;
    for (const auto &font : pdfFonts(out))
        fonts << font.first.section(QLatin1Char('+'), 1);
    const QString listed = fonts.join(QLatin1Char(' '));
    // PostScript names, as the PDF embeds them: Noto's collections name
    // their faces after one of their languages.
    const auto has = [&fonts](const char *family, const char *weight) {
        return std::any_of(fonts.cbegin(), fonts.cend(), [&](const QString &font) {
            return font.startsWith(QLatin1String(family)) && font.contains(QLatin1String(weight));
        });
    };
    QVERIFY2(has("NotoSerifCJK", "-Bold"), qPrintable(listed));
    QVERIFY2(has("NotoSansCJK", "-Regular"), qPrintable(listed));
    QVERIFY2(has("UKai", ""), qPrintable(listed));
    QVERIFY2(fonts.contains(QStringLiteral("LiberationSerif")), qPrintable(listed));
    QCOMPARE(fonts.size(), 4);
}

QByteArray runIn(const QByteArray &latin, const QByteArray &asian, const QByteArray &text)
{
    QByteArray fonts;
    if (!latin.isEmpty())
        fonts += " w:ascii=\"" + latin + "\" w:hAnsi=\"" + latin + "\"";
    if (!asian.isEmpty())
        fonts += " w:eastAsia=\"" + asian + "\"";
    return "<w:p><w:r><w:rPr><w:rFonts" + fonts + "/></w:rPr><w:t>" + text + "</w:t></w:r></w:p>";
}

void tst_FaithfulOutput::missingFontsAreNamed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("styles");
    // font=substitute, in the order the document names them.
    QTest::addColumn<QStringList>("missing");

    // The default font of every paragraph, and a style no text is in.
    const QByteArray styles =
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Tarvel Default Face\" "
        "w:hAnsi=\"Tarvel Default Face\" w:eastAsia=\"宋体\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Unused\"><w:name w:val=\"Unused\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:rPr><w:rFonts w:ascii=\"Tarvel Unused Face\" w:hAnsi=\"Tarvel Unused Face\"/></w:rPr></w:style>";
    QTest::newRow("Chinese text")
        << runIn("Georgia", "宋体", "正文 Body") + runIn("Times New Roman", "华文行楷", "标题") + runIn("Georgia", "", "Again")
        << styles
        << QStringList{"Tarvel Default Face=DejaVu Sans", "Georgia=DejaVu Serif", "华文行楷=Noto Sans CJK SC"};
    // Word names a font for East Asian text in every document.
    QTest::newRow("no East Asian text, its font not asked for")
        << runIn("Calibri", "MS Mincho", "Only Latin text.") << QByteArray() << QStringList();
    QTest::newRow("every font at hand") << runIn("Arial", "黑体", "黑体 and Arial") << QByteArray() << QStringList();
}

void tst_FaithfulOutput::missingFontsAreNamed()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, styles);
    QFETCH(QStringList, missing);

    WordFixture::Parts parts;
    parts.styles = styles;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString source = m_dir.filePath(tag + QStringLiteral(".docx"));
    QVERIFY(writeFile(source, WordFixture::docx(body, parts)));
    try {
        convert(source, m_dir.filePath(tag + QStringLiteral(".pdf")), PdfOptions());
    } catch (const OfficeEngineError &e) {
        QFAIL(qPrintable(e.text()));
    }
    QStringList found;
    for (const FontSubstitution &font : m_engine->missingFonts())
        found << font.font + QLatin1Char('=') + font.substitute;
    QCOMPARE(found, missing);
}

// A table of contents as Word last laid it out, whose page numbers (7 and
// 9) no longer hold: the two chapters are on pages 1 and 2.
QByteArray documentWithStaleContents()
{
    const auto entry = [](const QByteArray &title, const QByteArray &page) {
        return "<w:r><w:t>" + title + "</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>" + page + "</w:t></w:r>";
    };
    const auto heading = [](const QByteArray &title) {
        return "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>" + title + "</w:t></w:r></w:p>";
    };
    const QByteArray body =
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"right\" w:pos=\"8000\"/></w:tabs></w:pPr>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
        "<w:r><w:instrText xml:space=\"preserve\"> TOC \\o \"1-3\" \\h \\z \\u </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + entry("Chapter One", "7") + "</w:p>"
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"right\" w:pos=\"8000\"/></w:tabs></w:pPr>" + entry("Chapter Two", "9")
        + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
        + heading("Chapter One") + WordFixture::paragraph("The first chapter.")
        + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + heading("Chapter Two")
        + WordFixture::paragraph("The second chapter.");
    WordFixture::Parts parts;
    parts.styles = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                   "</w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                   "<w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>";
    return WordFixture::docx(body, parts);
}

void tst_FaithfulOutput::staleTableOfContents_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("updateFields");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("pdf, as it stands") << "pdf" << false << "7" << "9";
    QTest::newRow("pdf, fields refreshed") << "pdf" << true << "1" << "2";
    QTest::newRow("txt, as it stands") << "txt" << false << "7" << "9";
    QTest::newRow("txt, fields refreshed") << "txt" << true << "1" << "2";
}

void tst_FaithfulOutput::staleTableOfContents()
{
    QFETCH(QString, target);
    QFETCH(bool, updateFields);
    QFETCH(QString, first);
    QFETCH(QString, second);

    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(','), QLatin1Char('-'));
    const QString source = m_dir.filePath(QStringLiteral("目录 %1.docx").arg(tag));
    QVERIFY(writeFile(source, documentWithStaleContents()));
    const QString out = m_dir.filePath(QStringLiteral("目录 %1.%2").arg(tag, target));
    PdfOptions options;
    options.updateFields = updateFields;
    try {
        convert(source, out, options);
    } catch (const OfficeEngineError &e) {
        QFAIL(qPrintable(e.text()));
    }
    // Laid out: each page number stays on its entry's line.
    const QString text = words(target == QLatin1String("pdf") ? pdfText(out, {QStringLiteral("-layout")})
                                                               : QString::fromUtf8(readAll(out)));
    // The entries, with whatever leader the tab has, then the chapters.
    const QRegularExpression contents(QStringLiteral("^Chapter One\\W*(\\d+) Chapter Two\\W*(\\d+) Chapter One "));
    const QRegularExpressionMatch match = contents.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QCOMPARE(match.captured(1), first);
    QCOMPARE(match.captured(2), second);
}

// A square of noise, which no compression makes small.
QByteArray noisePicture(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = qRgb(int(state >> 24), int((state >> 16) & 0xff), int((state >> 8) & 0xff));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The resolution pdfimages reports for the PDF's one picture, and the
// PDF's size.
int pictureResolution(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() != 3)
        return -1;
    return lines.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(12).toInt();
}

void tst_FaithfulOutput::smallerPictures_data()
{
    QTest::addColumn<int>("imageQuality");
    QTest::addColumn<int>("maxImageResolution");
    // Whether the PDF is much smaller than with the pictures as they are.
    QTest::addColumn<bool>("smaller");
    QTest::addColumn<int>("resolution");

    // 1200 pixels drawn 2 inches wide: 600 dpi, which LibreOffice's export
    // takes down to 300 unless told otherwise.
    QTest::newRow("as they are") << PdfOptions::DefaultImageQuality << 0 << false << 300;
    QTest::newRow("at most 150 dpi") << PdfOptions::DefaultImageQuality << 150 << true << 150;
    QTest::newRow("at most 1200 dpi") << PdfOptions::DefaultImageQuality << 1200 << false << 600;
    QTest::newRow("JPEG quality 20") << 20 << 0 << true << 300;
}

void tst_FaithfulOutput::smallerPictures()
{
    QFETCH(int, imageQuality);
    QFETCH(int, maxImageResolution);
    QFETCH(bool, smaller);
    QFETCH(int, resolution);

    WordFixture::Parts parts;
    parts.pictures << noisePicture(1200);
    const QString source = m_dir.filePath(QStringLiteral("图片.docx"));
    if (!QFileInfo::exists(source))
        QVERIFY(writeFile(source, WordFixture::docx(WordFixture::picture(1, 2.0), parts)));
    const QString reference = m_dir.filePath(QStringLiteral("图片 as they are.pdf"));
    if (!QFileInfo::exists(reference)) {
        try {
            convert(source, reference, PdfOptions());
        } catch (const OfficeEngineError &e) {
            QFAIL(qPrintable(e.text()));
        }
    }
    PdfOptions options;
    options.imageQuality = imageQuality;
    options.maxImageResolution = maxImageResolution;
    const QString out = m_dir.filePath(QStringLiteral("图片 %1.pdf").arg(QString::fromLatin1(QTest::currentDataTag())));
    try {
        convert(source, out, options);
    } catch (const OfficeEngineError &e) {
        QFAIL(qPrintable(e.text()));
    }
    QCOMPARE(pictureResolution(out), resolution);
    const qint64 size = QFileInfo(out).size();
    const qint64 full = QFileInfo(reference).size();
    QVERIFY2((size * 2 < full) == smaller, qPrintable(QStringLiteral("%1 against %2 bytes").arg(size).arg(full)));
}

// Page numbers as fields on a document of two pages, as Word last laid
// them out (8 and 9): only the layout knows them.
QByteArray documentWithPageFields()
{
    const auto field = [](const QByteArray &instruction, const QByteArray &shown) {
        return "<w:r><w:t xml:space=\"preserve\">(</w:t></w:r><w:fldSimple w:instr=\" " + instruction
               + " \"><w:r><w:t>" + shown + "</w:t></w:r></w:fldSimple><w:r><w:t xml:space=\"preserve\">)</w:t></w:r>";
    };
    return WordFixture::docx("<w:p>" + field("PAGE", "8") + field("NUMPAGES", "9")
                             + "</w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p><w:p>" + field("PAGE", "8") + "</w:p>");
}

void tst_FaithfulOutput::textReadsTheSameLaidOutOrNot_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("under review") << documentUnderReview();
    QTest::newRow("stale table of contents") << documentWithStaleContents();
    QTest::newRow("page fields") << documentWithPageFields();
}

void tst_FaithfulOutput::textReadsTheSameLaidOutOrNot()
{
    // After a text export, the engine lays out the next document it opens
    // for saving only where its text reads the layout; after a PDF it lays
    // it out as it loads. Either way the text is the same, to the byte.
    QFETCH(QByteArray, document);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString source = m_dir.filePath(QStringLiteral("版面 %1.docx").arg(tag));
    QVERIFY(writeFile(source, document));
    const QString before = m_dir.filePath(QStringLiteral("版面 %1 before.pdf").arg(tag));
    const QString laidOut = m_dir.filePath(QStringLiteral("版面 %1 laid out.txt").arg(tag));
    const QString held = m_dir.filePath(QStringLiteral("版面 %1 held.txt").arg(tag));
    try {
        convert(source, before, PdfOptions());
        convert(source, laidOut, PdfOptions());
        convert(source, held, PdfOptions());
    } catch (const OfficeEngineError &e) {
        QFAIL(qPrintable(e.text()));
    }
    QVERIFY(!readAll(laidOut).isEmpty());
    QCOMPARE(readAll(held), readAll(laidOut));
}

QTEST_GUILESS_MAIN(tst_FaithfulOutput)
#include "tst_faithfuloutput.moc"
