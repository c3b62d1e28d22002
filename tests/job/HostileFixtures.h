#pragma once

// Small hostile documents made on the fly: Word-named files whose fields,
// links and content reach for a canary folder and a local web server, and
// bombs that inflate far beyond their size. Made here rather than shipped,
// so that each names this run's canary folder and server.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <zlib.h>

namespace HostileFixtures {

inline QByteArray le16(quint32 v)
{
    return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff);
}

inline QByteArray le32(quint32 v)
{
    return le16(v & 0xffff) + le16(v >> 16);
}

inline QByteArray be32(quint32 v)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xff);
    return out;
}

// One entry of a zip: its name, its deflated (or stored) bytes, and what it
// inflates to.
struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    quint32 crc = 0;
    quint32 size = 0;
    bool deflated = false;
};

inline ZipEntry stored(const QByteArray &name, const QByteArray &data)
{
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    entry.size = quint32(data.size());
    entry.crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    return entry;
}

// Raw deflate, as a zip holds it, of head + `repeat` times chunk + tail,
// without ever holding what it inflates to: the chunk is compressed once,
// after a full flush, and its bytes repeated.
inline ZipEntry deflatedRepeat(const QByteArray &name, const QByteArray &head, const QByteArray &chunk, int repeat,
                               const QByteArray &tail)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const auto run = [&z](const QByteArray &in, int flush) {
        QByteArray out;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        char buffer[65536];
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
        return out;
    };
    ZipEntry entry;
    entry.name = name;
    entry.deflated = true;
    entry.data = run(head, Z_FULL_FLUSH);
    const QByteArray once = run(chunk, Z_FULL_FLUSH);
    for (int i = 0; i < repeat; ++i)
        entry.data += once;
    entry.data += run(tail, Z_FINISH);
    deflateEnd(&z);
    uLong crc = ::crc32(0, reinterpret_cast<const Bytef *>(head.constData()), uInt(head.size()));
    for (int i = 0; i < repeat; ++i)
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
    crc = ::crc32(crc, reinterpret_cast<const Bytef *>(tail.constData()), uInt(tail.size()));
    entry.crc = quint32(crc);
    entry.size = quint32(qint64(head.size()) + qint64(chunk.size()) * repeat + tail.size());
    return entry;
}

inline QByteArray zip(const QList<ZipEntry> &entries)
{
    QByteArray out;
    QByteArray central;
    for (const ZipEntry &e : entries) {
        const quint32 offset = quint32(out.size());
        const QByteArray common = le16(20) + le16(0) + le16(e.deflated ? 8 : 0) + le16(0) + le16(0x21) + le32(e.crc)
                                  + le32(quint32(e.data.size())) + le32(e.size) + le16(quint32(e.name.size()));
        out += le32(0x04034b50) + common + le16(0) + e.name + e.data;
        central += le32(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le16(0) + le32(0)
                   + le32(offset) + e.name;
    }
    const quint32 at = quint32(out.size());
    out += central + le32(0x06054b50) + le16(0) + le16(0) + le16(quint32(entries.size()))
           + le16(quint32(entries.size())) + le32(quint32(central.size())) + le32(at) + le16(0);
    return out;
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray body = type + data;
    return be32(quint32(data.size())) + body
           + be32(quint32(::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// An RGB picture of width × height, every row `row` (filter byte first);
// zlib keeps a picture of any size small when its rows are alike.
inline QByteArray png(quint32 width, quint32 height, const QByteArray &row)
{
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray idat;
    char buffer[65536];
    for (quint32 y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            idat.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const QByteArray header = be32(width) + be32(height) + char(8) + char(2) + char(0) + char(0) + char(0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat)
           + pngChunk("IEND", QByteArray());
}

const char *const WordNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

inline QByteArray relationship(const QByteArray &id, const QByteArray &type, const QByteArray &target, bool external)
{
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           + type + "\" Target=\"" + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

inline QByteArray relationships(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           + items + "</Relationships>";
}

struct Docx
{
    // What goes between <w:body> and </w:body>; a prolog (a DOCTYPE) may
    // come before the root.
    QByteArray body;
    QByteArray prolog;
    QByteArray documentRels;
    QByteArray settings;
    QByteArray settingsRels;
    QList<ZipEntry> extra;
    // Replaces word/document.xml altogether (a bomb).
    bool hasDocument = false;
    ZipEntry document;
};

inline QByteArray docx(const Docx &d)
{
    QList<ZipEntry> entries;
    entries << stored("[Content_Types].xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                      "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                      "<Override PartName=\"/word/settings.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
                      "</Types>");
    entries << stored("_rels/.rels", relationships(relationship("rId1", "officeDocument", "word/document.xml", false)));
    entries << (d.hasDocument ? d.document
                              : stored("word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                                                + d.prolog + "<w:document " + WordNamespaces + "><w:body>"
                                                                + d.body + "<w:sectPr/></w:body></w:document>"));
    entries << stored("word/_rels/document.xml.rels",
                      relationships(relationship("rIdS", "settings", "settings.xml", false) + d.documentRels));
    entries << stored("word/settings.xml", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n")
                                               + "<w:settings " + WordNamespaces + ">" + d.settings + "</w:settings>");
    if (!d.settingsRels.isEmpty())
        entries << stored("word/_rels/settings.xml.rels", relationships(d.settingsRels));
    entries << d.extra;
    return zip(entries);
}

inline QByteArray paragraph(const QByteArray &text)
{
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

inline QByteArray field(const QByteArray &instruction)
{
    return "<w:p><w:fldSimple w:instr=\"" + instruction + "\"><w:r><w:t>field</w:t></w:r></w:fldSimple></w:p>";
}

// A picture of the document whose blip is linked (r:link) or embedded
// (r:embed) by relationship `id`.
inline QByteArray picture(const QByteArray &how, const QByteArray &id)
{
    return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"P\"/>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
           "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"P\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:"
           + how + "=\"" + id
           + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
             "<a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic>"
             "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// An OpenDocument text package: the format has importers of its own that
// fetch what a document links to.
inline QByteArray odt(const QByteArray &contentBody)
{
    QList<ZipEntry> entries;
    entries << stored("mimetype", "application/vnd.oasis.opendocument.text");
    entries << stored("META-INF/manifest.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                      "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
                      "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
                      "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>");
    entries << stored("content.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\" "
                      "office:version=\"1.2\"><office:body><office:text>"
                      + contentBody + "</office:text></office:body></office:document-content>");
    return zip(entries);
}

} // namespace HostileFixtures
