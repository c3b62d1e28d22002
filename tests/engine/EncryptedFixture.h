#pragma once

// A password-protected Word 97-2003 document made from tests/data/sample.doc:
// the same file with the FIB's fEncrypted flag set, which is all Word and
// LibreOffice look at before they ask for a password.

#include "TestFiles.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace EncryptedFixture {

constexpr quint16 FibEncrypted = 0x0100;

// sample.doc with `flags` set in the FIB's flags word; empty when its
// WordDocument stream is not where the sample keeps it (the first sector
// that starts with the FIB's identifier).
inline QByteArray sampleDocWithFibFlags(quint16 flags)
{
    QByteArray doc = TestFiles::readAll(QStringLiteral(TARVEL_TEST_DATA "/sample.doc"));
    for (int at = 512; at + 12 <= doc.size(); at += 512) {
        if (doc.mid(at, 2) != QByteArray("\xEC\xA5", 2))
            continue;
        uchar *word = reinterpret_cast<uchar *>(doc.data() + at + 0x0A);
        qToLittleEndian<quint16>(qFromLittleEndian<quint16>(word) | flags, word);
        return doc;
    }
    return QByteArray();
}

} // namespace EncryptedFixture
