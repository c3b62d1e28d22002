// Feeds arbitrary bytes to the INI reader the way the configuration store
// does (UTF-8, then GBK when that does not decode), reads every section out
// with percent expansion, and checks that what the document writes reads
// back into the very same document.

#include "public/IniError.h"
#include "public/myconf.h"

#include <QBuffer>
#include <QTextCodec>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray written(const myconf &doc)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    doc.write(buffer, QTextCodec::codecForMib(106));
    return buffer.data();
}

[[noreturn]] void fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "fuzz_ini: %s\n%s\n", what, detail.constData());
    std::abort();
}

void readLikeTheStore(myconf &doc, const QByteArray &bytes)
{
    try {
        doc.readData(bytes, QStringLiteral("utf-8"), QStringLiteral("fuzz.ini"));
    } catch (const IniError &error) {
        if (error.kind() != IniError::DecodingFailure)
            return;
        try {
            doc.readData(bytes, QStringLiteral("gbk"), QStringLiteral("fuzz.ini"));
        } catch (const IniError &) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    myconf doc;
    readLikeTheStore(doc, bytes);

    // Expansion is bounded per call; a few calls per input keep each run short.
    QStringList sections = doc.sections().mid(0, 8);
    sections.prepend(QStringLiteral("DEFAULT"));
    QList<QPair<QString, QList<QPair<QString, QString>>>> expanded;
    for (const QString &section : sections) {
        try {
            expanded.append(qMakePair(section, doc.items(section)));
        } catch (const IniError &) {
        }
    }

    // A document that came from a file writes a text that reads back into
    // the same document; only keys of empty name are reported again.
    const QByteArray first = written(doc);
    myconf again;
    try {
        again.readData(first, QStringLiteral("utf-8"), QStringLiteral("again.ini"));
    } catch (const IniError &error) {
        if (error.kind() != IniError::BadLines)
            fail("written document does not read back", error.text().toUtf8() + "\n---\n" + first);
    }
    if (written(again) != first)
        fail("written document reads back differently", first + "\n---\n" + written(again));

    // Setting the expanded values back runs the percent check on them.
    int sets = 0;
    for (const auto &section : expanded) {
        for (const auto &pair : section.second) {
            if (++sets > 32)
                return 0;
            try {
                doc.set(section.first, pair.first, pair.second);
                doc.get(section.first, pair.first);
            } catch (const IniError &) {
            }
        }
    }
    return 0;
}
