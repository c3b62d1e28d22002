// The compound-file reader on a small file made here, whole and with the
// faults of the corpus's fuzzed documents: each must give its stream or a
// null one, and return.

#include "bench/realworld/CompoundFile.h"
#include "bench/realworld/SummaryInformation.h"

#include <QtEndian>
#include <QtTest>

namespace {

constexpr int SectorSize = 512;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSector = 0xFFFFFFFF;
constexpr quint32 FatSector = 0xFFFFFFFD;
const QString SummaryName = QStringLiteral("\005SummaryInformation");

void put32(QByteArray &bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void put16(QByteArray &bytes, int at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// A summary information stream that says Word laid the document out to
// three pages.
QByteArray summaryStream()
{
    QByteArray stream(48, '\0');
    put16(stream, 0, 0xFFFE);
    put32(stream, 24, 1);
    stream.replace(28, 16, QByteArray("\xE0\x85\x9F\xF2\xF9\x4F\x68\x10\xAB\x91\x08\x00\x2B\x27\xB3\xD9", 16));
    put32(stream, 44, 48);
    QByteArray set(24, '\0');
    put32(set, 4, 2);
    put32(set, 8, 14);
    put32(set, 12, 24);
    put32(set, 16, 18);
    put32(set, 20, 32);
    QByteArray pages(8, '\0');
    put16(pages, 0, 3);
    put32(pages, 4, 3);
    const QByteArray name("Microsoft Office Word\0", 22);
    QByteArray application(8, '\0');
    put16(application, 0, 0x1E);
    put32(application, 4, quint32(name.size()));
    set += pages + application + name;
    put32(set, 0, quint32(set.size()));
    return stream + set;
}

struct Layout
{
    QString summaryName = SummaryName;
    quint32 directoryNext = EndOfChain;
    quint32 firstDirectorySector = 1;
    quint32 summaryLeft = FreeSector;
    quint32 summarySize = 0;
    quint32 miniFatLast = EndOfChain;
};

// Header, then sector 0 the FAT, 1 the directory, 2 the mini FAT, 3 the
// mini stream holding the summary information in mini sectors 0 and 1.
QByteArray compoundFile(const Layout &layout)
{
    QByteArray file(SectorSize * 5, '\0');
    file.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put16(file, 0x18, 0x3E);
    put16(file, 0x1A, 3);
    put16(file, 0x1C, 0xFFFE);
    put16(file, 0x1E, 9);
    put16(file, 0x20, 6);
    put32(file, 0x2C, 1);
    put32(file, 0x30, layout.firstDirectorySector);
    put32(file, 0x38, 4096);
    put32(file, 0x3C, 2);
    put32(file, 0x40, 1);
    put32(file, 0x44, EndOfChain);
    for (int i = 0; i < 109; ++i)
        put32(file, 0x4C + 4 * i, i == 0 ? 0 : FreeSector);
    const int fat = SectorSize;
    for (int i = 0; i < SectorSize / 4; ++i)
        put32(file, fat + 4 * i, FreeSector);
    put32(file, fat, FatSector);
    put32(file, fat + 4, layout.directoryNext);
    put32(file, fat + 8, EndOfChain);
    put32(file, fat + 12, EndOfChain);
    const auto entry = [&file](int index, const QString &name, quint8 type, quint32 left, quint32 child,
                               quint32 start, quint32 size) {
        const int at = 2 * SectorSize + 128 * index;
        for (int i = 0; i < name.size(); ++i)
            put16(file, at + 2 * i, name.at(i).unicode());
        put16(file, at + 0x40, quint16(2 * (name.size() + 1)));
        file[at + 0x42] = char(type);
        put32(file, at + 0x44, left);
        put32(file, at + 0x48, FreeSector);
        put32(file, at + 0x4C, child);
        put32(file, at + 0x74, start);
        put32(file, at + 0x78, size);
    };
    entry(0, QStringLiteral("Root Entry"), 5, FreeSector, 1, 3, 128);
    entry(1, layout.summaryName, 2, layout.summaryLeft, FreeSector, 0, layout.summarySize);
    const int miniFat = 3 * SectorSize;
    for (int i = 0; i < SectorSize / 4; ++i)
        put32(file, miniFat + 4 * i, FreeSector);
    put32(file, miniFat, 1);
    put32(file, miniFat + 4, layout.miniFatLast);
    file.replace(4 * SectorSize, summaryStream().size(), summaryStream());
    return file;
}

} // namespace

class CompoundFileTest : public QObject
{
    Q_OBJECT

private slots:
    void stream_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("found");
        Layout whole;
        whole.summarySize = quint32(summaryStream().size());
        QTest::newRow("whole") << compoundFile(whole) << true;
        Layout loopingDirectory = whole;
        loopingDirectory.directoryNext = 1;
        QTest::newRow("directory chain loops") << compoundFile(loopingDirectory) << false;
        Layout directoryOutside = whole;
        directoryOutside.firstDirectorySector = 1000;
        QTest::newRow("directory beyond the file") << compoundFile(directoryOutside) << false;
        Layout loopingStream = whole;
        loopingStream.miniFatLast = 0;
        loopingStream.summarySize = 4000;
        QTest::newRow("stream chain loops") << compoundFile(loopingStream) << false;
        Layout loopingTree = whole;
        loopingTree.summaryLeft = 1;
        loopingTree.summaryName = QStringLiteral("Other");
        QTest::newRow("sibling tree loops, stream missing") << compoundFile(loopingTree) << false;
        QTest::newRow("cut in its directory") << compoundFile(whole).left(1100) << false;
        QTest::newRow("not a compound file") << QByteArray("PK\x03\x04 no more") << false;
    }

    void stream()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, found);
        const QByteArray stream = CompoundFile(file).stream(SummaryName, 1 << 20);
        QCOMPARE(!stream.isNull(), found);
        if (!found)
            return;
        QCOMPARE(stream, summaryStream());
        const SummaryInformation summary = SummaryInformation::read(stream);
        QCOMPARE(summary.pages, 3);
        QCOMPARE(summary.application, QStringLiteral("Microsoft Office Word"));
    }
};

QTEST_APPLESS_MAIN(CompoundFileTest)
#include "CompoundFileTest.moc"
