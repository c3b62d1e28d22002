/*
 * Builds a .docx in memory by joining pieces of XML and zipping the resulting parts. docx() wraps
 * the body, adds a part for each filled field of Parts, and enters each one in the content types
 * and relationships through which a reader finds it. picture() and paragraph() make fragments for
 * the body; a picture's fragment names the relationship id that docx() gives the image at that
 * position. Nothing is escaped on the way, so whatever the caller passes must already be valid
 * XML.
 */
#pragma once

// Small Word documents (.docx) made on the spot from WordprocessingML, so
// that a test shows the document it is about.

#include "StoredZip.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace WordFixture {

inline QByteArray xmlHead()
{
    // Returned as a QByteArray so that callers can add string literals to it with +. It has to
    // come first in a part, as an XML declaration may not follow anything else.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
}

inline QByteArray namespaces()
{
    // The leading space lets this follow an element name directly, as in "<w:document" +
    // namespaces().
    return " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
}

// The parts beyond the body a fixture may have.
struct Parts
{
    // The w:footnote elements of word/footnotes.xml; none when empty.
    QByteArray footnotes;
    // The w:style elements of word/styles.xml, with w:docDefaults; none
    // when empty.
    QByteArray styles;
    // The children of w:settings in word/settings.xml; none when empty.
    QByteArray settings;
    // docProps/app.xml as Word writes it; none when empty.
    QByteArray app;
    // PNG pictures, each word/media/imageN.png with relationship rIdImageN
    // (N from 1), for picture().
    QList<QByteArray> pictures;
};

// A .docx whose body holds `body` (paragraphs and tables, without w:sectPr).
inline QByteArray docx(const QByteArray &body, const Parts &parts = Parts())
{
    // This and the two relationship lists stay open while parts are added; their end tags follow
    // once the last part is in.
    QByteArray types = xmlHead()
        + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>";
    QByteArray documentRels = xmlHead()
        + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    QByteArray packageRels = xmlHead()
        + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "officeDocument\" Target=\"word/document.xml\"/>";
    QList<QPair<QByteArray, QByteArray>> entries;
    // Adds one part under word/ to all three places at once. The file name also makes the
    // relationship id, so "styles.xml" gets "rIdstyles.xml", which cannot clash with the rIdImageN
    // ids of the pictures. Call it before the end tags are appended to the lists.
    const auto addPart = [&](const char *name, const char *type, const char *relation, const QByteArray &xml) {
        types += QByteArray("<Override PartName=\"/word/") + name + "\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.wordprocessingml." + type + "+xml\"/>";
        documentRels += QByteArray("<Relationship Id=\"rId") + name + "\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/" + relation + "\" Target=\"" + name + "\"/>";
        entries << qMakePair(QByteArray("word/") + name, xml);
    };
    if (!parts.footnotes.isEmpty()) {
        // The two separator notes take the ids -1 and 0, so the footnotes a fixture supplies need
        // other ids, from 1 up.
        addPart("footnotes.xml", "footnotes", "footnotes",
                xmlHead() + "<w:footnotes" + namespaces() + ">"
                    "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                    "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/>"
                    "</w:r></w:p></w:footnote>" + parts.footnotes + "</w:footnotes>");
    }
    if (!parts.styles.isEmpty())
        addPart("styles.xml", "styles", "styles", xmlHead() + "<w:styles" + namespaces() + ">" + parts.styles + "</w:styles>");
    if (!parts.settings.isEmpty()) {
        addPart("settings.xml", "settings", "settings",
                xmlHead() + "<w:settings" + namespaces() + ">" + parts.settings + "</w:settings>");
    }
    // Does not go through addPart: this part lies outside word/ and is related to the package, not
    // to the document. Its bytes are stored as given, so they must bring their own XML declaration
    // and root element.
    if (!parts.app.isEmpty()) {
        types += "<Override PartName=\"/docProps/app.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
        packageRels += "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/extended-properties\" Target=\"docProps/app.xml\"/>";
        entries << qMakePair(QByteArray("docProps/app.xml"), parts.app);
    }
    // One entry for the extension covers all pictures, so it stands outside the loop and is left
    // out when there are none.
    if (!parts.pictures.isEmpty())
        types += "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    for (int i = 0; i < parts.pictures.size(); ++i) {
        // The list counts from 0 and the names from 1: pictures.at(0) becomes image1.png with
        // rIdImage1, which picture(1, ...) refers to.
        const QByteArray n = QByteArray::number(i + 1);
        documentRels += "<Relationship Id=\"rIdImage" + n + "\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/image\" Target=\"media/image" + n + ".png\"/>";
        entries << qMakePair("word/media/image" + n + ".png", parts.pictures.at(i));
    }
    types += "</Types>";
    documentRels += "</Relationships>";
    packageRels += "</Relationships>";
    // The section properties must be the last child of w:body, which is why the caller's body may
    // not bring its own. Page sizes are in twentieths of a point, so the width of 11906 is 595.3
    // points.
    const QByteArray document = xmlHead() + "<w:document" + namespaces() + "><w:body>" + body
                                + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>";
    // Each prepend goes to the front, so the last one comes first in the archive: content types,
    // package relationships, document, document relationships, then the optional parts. The lists
    // can only be stored now that they are complete.
    entries.prepend(qMakePair(QByteArray("word/_rels/document.xml.rels"), documentRels));
    entries.prepend(qMakePair(QByteArray("word/document.xml"), document));
    entries.prepend(qMakePair(QByteArray("_rels/.rels"), packageRels));
    entries.prepend(qMakePair(QByteArray("[Content_Types].xml"), types));
    return storedZip(entries);
}

// A paragraph holding Parts::pictures' picture `number` (from 1), drawn
// `inches` wide and high.
inline QByteArray picture(int number, double inches)
{
    const QByteArray n = QByteArray::number(number);
    // DrawingML measures in whole EMU, 914400 to the inch, so 1.5 inches become 1371600. The value
    // serves as both width and height, and a picture that is not square is stretched to fit.
    const QByteArray emu = QByteArray::number(qRound64(inches * 914400));
    // The prefixes wp, a and pic are declared within the fragment, but r is not: r:embed relies on
    // the namespaces() that docx() puts on the root element.
    return "<w:p><w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "wordprocessingDrawing\"><wp:extent cx=\"" + emu + "\" cy=\"" + emu + "\"/><wp:docPr id=\"" + n
           + "\" name=\"Picture " + n + "\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
             "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
             "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr>"
             "<pic:cNvPr id=\"" + n + "\" name=\"image" + n + ".png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
             "<a:blip r:embed=\"rIdImage" + n + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr>"
             "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + emu + "\" cy=\"" + emu + "\"/></a:xfrm>"
             "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
             "</wp:inline></w:drawing></w:r></w:p>";
}

// A paragraph of plain runs.
inline QByteArray paragraph(const QByteArray &text)
{
    // xml:space="preserve" keeps spaces at the ends of the text, which could otherwise be dropped.
    // The text goes in as XML, so an ampersand has to be passed as &amp;.
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

} // namespace WordFixture
