// The reading half of SafeOutput: whether a file the engine wrote is a whole
// file of its format. Unlike the installing half it needs nothing of POSIX,
// so every build has it, --skip-done's check of an earlier output included.
#include "SafeOutput.h"

#include "SafeOutput_p.h"
#include "SaveFailure.h"

#include <QFile>

namespace SafeOutput {

void checkWritten(const QString &written, Format format, bool documentHasText, const QString &fileName)
{
    QFile file(written);
    if (!file.open(QIODevice::ReadOnly))
        refuse(SaveFailure::incompleteOutput(), fileName);
    const qint64 size = file.size();
    if (size == 0) {
        if (format == Format::Text && !documentHasText)
            return;
        refuse(SaveFailure::incompleteOutput(), fileName);
    }
    const QByteArray head = file.read(8);
    const auto tail = [&file, size](qint64 length) {
        file.seek(qMax<qint64>(0, size - length));
        return file.readAll();
    };
    bool whole = true;
    switch (format) {
    case Format::Pdf:
        // The last "%%EOF" closes the file; writers put at most a line end
        // after it.
        whole = head.startsWith("%PDF-") && tail(1024).contains("%%EOF");
        break;
    case Format::Docx:
        // A zip archive ends with its central directory's end record, at
        // most a 64 KiB comment from the end.
        whole = head.startsWith("PK\x03\x04") && tail(65535 + 22).contains("PK\x05\x06");
        break;
    case Format::Doc:
        // A compound file is made of 512-byte sectors after its header.
        whole = head == QByteArray::fromHex("d0cf11e0a1b11ae1") && size % 512 == 0;
        break;
    case Format::Text:
        break;
    }
    if (!whole)
        refuse(SaveFailure::incompleteOutput(), fileName);
}

} // namespace SafeOutput
