// Password-protected documents told from the bytes of small compound files
// made here, and from the sample documents.

#include "EncryptedFixture.h"
#include "TestFiles.h"
#include "engine/EncryptedDocument.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

using TestFiles::readAll;
using TestFiles::writeFile;

namespace {

// Built for Windows too: the Word engine asks the same question.
QString dataFile(const QString &name)
{
    return QStringLiteral(TARVEL_TEST_DATA "/") + name;
}

constexpr int SectorSize = 512;
constexpr int MiniSectorSize = 64;
constexpr int MiniCutoff = 4096;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 NoEntry = 0xFFFFFFFF;
constexpr quint32 FatSector = 0xFFFFFFFD;

// Byte by byte, least significant first: a copy into the array's data
// makes MinGW's optimiser see a write past an empty array.
void putLittleEndian(QByteArray &bytes, int at, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

void put16(QByteArray &bytes, int at, quint16 value)
{
    putLittleEndian(bytes, at, value, 2);
}

void put32(QByteArray &bytes, int at, quint32 value)
{
    putLittleEndian(bytes, at, value, 4);
}

struct Stream
{
    QString name;
    QByteArray data;
};

// A version 3 compound file of 512-byte sectors holding `streams` under its
// root: sector 0 the FAT, then the directory, the mini FAT and the mini
// stream for the streams under the cutoff, then the large streams.
// loopDirectory: the directory's last sector links back to its first.
QByteArray compoundFile(const QVector<Stream> &streams, bool loopDirectory = false)
{
    QVector<quint32> fat{FatSector};
    QByteArray sectors;
    // Appends `data` as a chain of whole sectors; its first sector.
    const auto chain = [&](QByteArray data) {
        const quint32 first = quint32(fat.size());
        data.append(QByteArray((SectorSize - data.size() % SectorSize) % SectorSize, '\0'));
        for (int at = 0; at < data.size(); at += SectorSize)
            fat << quint32(fat.size() + 1);
        fat.last() = EndOfChain;
        sectors += data;
        return first;
    };

    QByteArray miniStream;
    QVector<quint32> miniFat;
    QVector<quint32> starts;
    for (const Stream &stream : streams) {
        if (stream.data.size() >= MiniCutoff)
            continue;
        const quint32 first = quint32(miniFat.size());
        QByteArray data = stream.data;
        data.append(QByteArray((MiniSectorSize - data.size() % MiniSectorSize) % MiniSectorSize, '\0'));
        for (int at = 0; at < data.size(); at += MiniSectorSize)
            miniFat << quint32(miniFat.size() + 1);
        miniFat.last() = EndOfChain;
        miniStream += data;
        starts << first;
    }

    QByteArray directory((streams.size() + 1) * 128, '\0');
    const auto entry = [&](int id, const QString &name, quint8 type, quint32 start, quint32 size) {
        const int at = id * 128;
        for (int i = 0; i < name.size(); ++i)
            put16(directory, at + 2 * i, name.at(i).unicode());
        put16(directory, at + 0x40, quint16(2 * (name.size() + 1)));
        directory[at + 0x42] = char(type);
        put32(directory, at + 0x44, NoEntry);
        // Each stream the right sibling of the one before it.
        put32(directory, at + 0x48, id > 0 && id < streams.size() ? quint32(id + 1) : NoEntry);
        put32(directory, at + 0x4C, id == 0 && !streams.isEmpty() ? 1 : NoEntry);
        put32(directory, at + 0x74, start);
        put32(directory, at + 0x78, size);
    };
    const quint32 directoryStart = chain(directory);
    if (loopDirectory)
        fat.last() = directoryStart;
    QByteArray miniFatBytes(miniFat.size() * 4, '\0');
    for (int i = 0; i < miniFat.size(); ++i)
        put32(miniFatBytes, 4 * i, miniFat.at(i));
    const quint32 miniFatStart = miniFat.isEmpty() ? EndOfChain : chain(miniFatBytes);
    const quint32 miniStreamStart = miniStream.isEmpty() ? EndOfChain : chain(miniStream);
    entry(0, QStringLiteral("Root Entry"), 5, miniStreamStart, quint32(miniStream.size()));
    int small = 0;
    for (int i = 0; i < streams.size(); ++i) {
        const QByteArray &data = streams.at(i).data;
        const quint32 start = data.size() < MiniCutoff ? starts.at(small++) : chain(data);
        entry(i + 1, streams.at(i).name, 2, start, quint32(data.size()));
    }
    // The directory was chained before its entries were known.
    sectors.replace(int(directoryStart - 1) * SectorSize, directory.size(), directory);

    QByteArray fatBytes(SectorSize, '\xFF');
    for (int i = 0; i < fat.size(); ++i)
        put32(fatBytes, 4 * i, fat.at(i));
    QByteArray header(SectorSize, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put16(header, 0x18, 0x3E);
    put16(header, 0x1A, 3);
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, 9);
    put16(header, 0x20, 6);
    put32(header, 0x2C, 1);
    put32(header, 0x30, directoryStart);
    put32(header, 0x38, MiniCutoff);
    put32(header, 0x3C, miniFatStart);
    put32(header, 0x40, miniFat.isEmpty() ? 0 : 1);
    put32(header, 0x44, EndOfChain);
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, i == 0 ? 0 : NoEntry);
    return header + fatBytes + sectors;
}

// The start of a WordDocument stream: the FIB's identifier and flags.
QByteArray wordDocument(quint16 flags, int size)
{
    QByteArray stream(size, '\0');
    put16(stream, 0, 0xA5EC);
    put16(stream, 2, 0x00C1);
    put16(stream, 0x0A, flags);
    return stream;
}

Stream named(const char *name, const QByteArray &data)
{
    return {QString::fromLatin1(name), data};
}

const QByteArray Padding(5000, 'x');

} // namespace

class tst_EncryptedDocument : public QObject
{
    Q_OBJECT

private slots:
    void isEncrypted_data();
    void isEncrypted();
    void missingFileIsNotEncrypted();
    void refusalIsTheEngineOpenFailure();
};

void tst_EncryptedDocument::isEncrypted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("encrypted");

    const QByteArray info("\x04\x00\x02\x00\x24\x00\x00\x00", 8);
    const Stream encryptionInfo = named("EncryptionInfo", info);
    const Stream encryptedPackage = named("EncryptedPackage", Padding);
    const QByteArray ooxml = compoundFile({named("\006DataSpaces", info), encryptionInfo, encryptedPackage});
    QTest::newRow("OOXML package encrypted") << ooxml << true;
    QTest::newRow("OOXML names in another letter case")
        << compoundFile({named("ENCRYPTIONINFO", info), named("encryptedpackage", Padding)}) << true;
    QTest::newRow("EncryptionInfo alone") << compoundFile({encryptionInfo}) << false;
    QTest::newRow("EncryptedPackage alone") << compoundFile({encryptedPackage}) << false;

    const Stream table = named("1Table", Padding);
    QTest::newRow(".doc fEncrypted") << compoundFile({table, named("WordDocument", wordDocument(0x0100, 6000))}) << true;
    QTest::newRow(".doc fObfuscated")
        << compoundFile({table, named("WordDocument", wordDocument(0x8100, 6000))}) << true;
    QTest::newRow(".doc XOR-obfuscated without fEncrypted")
        << compoundFile({table, named("WordDocument", wordDocument(0x8000, 6000))}) << true;
    QTest::newRow(".doc neither flag")
        << compoundFile({table, named("WordDocument", wordDocument(0x1200, 6000))}) << false;
    QTest::newRow(".doc fEncrypted in the mini stream")
        << compoundFile({named("WordDocument", wordDocument(0x0100, 600)), table}) << true;
    QTest::newRow(".doc neither flag in the mini stream")
        << compoundFile({named("WordDocument", wordDocument(0x0000, 600)), table}) << false;
    QByteArray notFib = wordDocument(0x0100, 6000);
    put16(notFib, 0, 0x1234);
    QTest::newRow("flag set in no FIB") << compoundFile({named("WordDocument", notFib)}) << false;

    const QByteArray encryptedDoc = compoundFile({named("WordDocument", wordDocument(0x0100, 6000))});
    // Header, FAT and directory whole; the stream's sectors gone.
    QTest::newRow(".doc cut after its directory") << encryptedDoc.left(3 * SectorSize) << false;
    QTest::newRow("OOXML cut inside its FAT") << ooxml.left(SectorSize + 100) << false;
    QTest::newRow("header only") << ooxml.left(SectorSize) << false;
    QTest::newRow("half a header") << ooxml.left(300) << false;
    QTest::newRow("directory chain loops") << compoundFile({named("WordDocument", wordDocument(0x0100, 6000))}, true)
                                           << false;

    QTest::newRow("ZIP .docx") << readAll(dataFile(QStringLiteral("sample.docx"))) << false;
    QTest::newRow("plain .doc") << readAll(dataFile(QStringLiteral("sample.doc"))) << false;
    QTest::newRow("plain .doc with fEncrypted")
        << EncryptedFixture::sampleDocWithFibFlags(EncryptedFixture::FibEncrypted) << true;
    QTest::newRow("password-protected .docx") << readAll(dataFile(QStringLiteral("encrypted.docx"))) << true;
    QTest::newRow("empty file") << QByteArray() << false;
}

void tst_EncryptedDocument::isEncrypted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, encrypted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("文档.docx"));
    QVERIFY(writeFile(path, bytes));
    QCOMPARE(EncryptedDocument::isEncrypted(path), encrypted);
}

void tst_EncryptedDocument::missingFileIsNotEncrypted()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(!EncryptedDocument::isEncrypted(dir.filePath(QStringLiteral("gone.doc"))));
    QVERIFY(!EncryptedDocument::isEncrypted(dir.path()));
}

void tst_EncryptedDocument::refusalIsTheEngineOpenFailure()
{
    // The path as a person reads it, in the platform's own form.
    QCOMPARE(EncryptedDocument::refusal(QStringLiteral("/tmp/x/锁.docx")),
             QStringLiteral("无法打开文档（文件有密码保护）：") + QDir::toNativeSeparators(QStringLiteral("/tmp/x/锁.docx")));
}

QTEST_GUILESS_MAIN(tst_EncryptedDocument)
#include "tst_encrypteddocument.moc"
