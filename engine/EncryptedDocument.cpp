#include "EncryptedDocument.h"

#include "OpenFailure.h"


#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QStack>
#include <QVector>

namespace {

const QByteArray Signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr int HeaderSize = 512;
constexpr int HeaderDifatEntries = 109;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 NoEntry = 0xFFFFFFFF;
constexpr int DirectoryEntrySize = 128;
constexpr quint8 StreamObject = 2;
constexpr quint8 RootStorage = 5;
// Real documents have a few dozen directory entries; a directory chain
// that runs on is damage, and is not read into memory beyond this.
constexpr int MaxDirectoryEntries = 16384;

// The FIB's identifiers of Word 97-2003 and of Word 6/95 documents, which
// keep the flags at the same place.
constexpr quint16 Word8Ident = 0xA5EC;
constexpr quint16 Word6Ident = 0xA5DC;
constexpr int FibFlagsOffset = 0x0A;
constexpr quint16 FibEncrypted = 0x0100;
constexpr quint16 FibObfuscated = 0x8000;

quint32 u32(const QByteArray &bytes, int at)
{
    if (at < 0 || at + 4 > bytes.size())
        return 0;
    return quint32(uchar(bytes.at(at))) | quint32(uchar(bytes.at(at + 1))) << 8
           | quint32(uchar(bytes.at(at + 2))) << 16 | quint32(uchar(bytes.at(at + 3))) << 24;
}

quint16 u16(const QByteArray &bytes, int at)
{
    if (at < 0 || at + 2 > bytes.size())
        return 0;
    return quint16(uchar(bytes.at(at)) | uchar(bytes.at(at + 1)) << 8);
}

// The parts of a compound file these checks need, read from the file on
// demand. Every sector number taken from the file is checked against the
// file's size, and every chain walk is bounded by the number of sectors,
// so a damaged file reads as one without the streams, never as a hang.
class CompoundFileReader
{
public:
    struct Entry
    {
        quint32 start = 0;
        quint64 size = 0;
    };

    explicit CompoundFileReader(QFile &file)
        : m_file(file)
    {
        m_valid = readHeader() && readDirectory();
    }

    // The streams directly under the root storage, by name in upper case
    // (names in a compound file ignore letter case).
    QHash<QString, Entry> rootStreams() const
    {
        QHash<QString, Entry> streams;
        if (!m_valid)
            return streams;
        QVector<bool> seen(m_entries.size(), false);
        QStack<quint32> next;
        next.push(m_entries.first().child);
        while (!next.isEmpty()) {
            const quint32 id = next.pop();
            if (id >= quint32(m_entries.size()) || seen.at(int(id)))
                continue;
            seen[int(id)] = true;
            const DirectoryEntry &entry = m_entries.at(int(id));
            if (entry.type == StreamObject)
                streams.insert(entry.name.toUpper(), {entry.start, entry.size});
            next.push(entry.left);
            next.push(entry.right);
        }
        return streams;
    }

    // The first `count` bytes of a stream; empty when they cannot be read.
    QByteArray streamStart(const Entry &stream, int count) const
    {
        if (stream.size < quint64(count))
            return QByteArray();
        if (stream.size >= m_miniCutoff)
            return sectorBytes(stream.start, 0, count);
        // A small stream lives in the mini stream, the root entry's own
        // stream, cut in 64-byte mini sectors.
        const quint64 at = quint64(stream.start) * MiniSectorSize;
        if (at + quint64(count) > m_entries.first().size)
            return QByteArray();
        const quint32 sector = sectorAt(m_entries.first().start, at / quint64(m_sectorSize));
        return sectorBytes(sector, int(at % quint64(m_sectorSize)), count);
    }

private:
    static constexpr int MiniSectorSize = 64;

    struct DirectoryEntry
    {
        QString name;
        quint8 type = 0;
        quint32 left = NoEntry;
        quint32 right = NoEntry;
        quint32 child = NoEntry;
        quint32 start = 0;
        quint64 size = 0;
    };

    bool readHeader()
    {
        if (!m_file.seek(0))
            return false;
        m_header = m_file.read(HeaderSize);
        if (m_header.size() < HeaderSize || !m_header.startsWith(Signature) || u16(m_header, 0x1C) != 0xFFFE)
            return false;
        const quint16 shift = u16(m_header, 0x1E);
        if ((shift != 9 && shift != 12) || u16(m_header, 0x20) != 6)
            return false;
        m_sectorSize = 1 << shift;
        // Sector n starts at (n + 1) × the sector size: the header takes
        // the place of sector -1. A last sector cut short still counts.
        m_sectorCount = quint32(qMax<qint64>(0, (m_file.size() + m_sectorSize - 1) / m_sectorSize - 1));
        m_miniCutoff = u32(m_header, 0x38);
        // Version 3 files may leave garbage in a stream size's high half.
        m_sizesAre64Bit = u16(m_header, 0x1A) == 4;
        return true;
    }

    bool readDirectory()
    {
        const int perSector = m_sectorSize / DirectoryEntrySize;
        quint32 sector = u32(m_header, 0x30);
        for (quint32 steps = 0; sector != EndOfChain && m_entries.size() < MaxDirectoryEntries; ++steps) {
            if (steps >= m_sectorCount)
                return false;
            const QByteArray bytes = sectorBytes(sector, 0, m_sectorSize);
            if (bytes.isEmpty())
                return false;
            for (int i = 0; i < perSector; ++i)
                m_entries << entryAt(bytes, i * DirectoryEntrySize);
            sector = nextSector(sector);
        }
        return !m_entries.isEmpty() && m_entries.first().type == RootStorage;
    }

    DirectoryEntry entryAt(const QByteArray &bytes, int at) const
    {
        DirectoryEntry entry;
        // The name's length in bytes, its terminating zero included.
        const int nameBytes = qBound(0, int(u16(bytes, at + 0x40)), 64);
        for (int i = 0; i + 1 < nameBytes / 2; ++i)
            entry.name += QChar(u16(bytes, at + 2 * i));
        entry.type = quint8(bytes.at(at + 0x42));
        entry.left = u32(bytes, at + 0x44);
        entry.right = u32(bytes, at + 0x48);
        entry.child = u32(bytes, at + 0x4C);
        entry.start = u32(bytes, at + 0x74);
        entry.size = u32(bytes, at + 0x78);
        if (m_sizesAre64Bit)
            entry.size |= quint64(u32(bytes, at + 0x7C)) << 32;
        return entry;
    }

    // `count` bytes of sector `number` from `offset`; empty when the
    // sector lies outside the file. A last sector cut short reads as if
    // its end were zeros.
    QByteArray sectorBytes(quint32 number, int offset, int count) const
    {
        if (number >= m_sectorCount || offset < 0 || count < 0 || offset + count > m_sectorSize)
            return QByteArray();
        if (!m_file.seek((qint64(number) + 1) * m_sectorSize + offset))
            return QByteArray();
        QByteArray bytes = m_file.read(count);
        bytes.append(QByteArray(count - bytes.size(), '\0'));
        return bytes;
    }

    // The FAT sector that holds the entry of FAT index `index`: listed by
    // the header's 109 DIFAT entries, then by a chain of DIFAT sectors
    // whose last entry names the next.
    quint32 fatSector(quint32 index) const
    {
        if (index < quint32(HeaderDifatEntries))
            return u32(m_header, 0x4C + 4 * int(index));
        const quint32 perDifatSector = quint32(m_sectorSize / 4 - 1);
        quint32 difat = u32(m_header, 0x44);
        quint32 skip = (index - HeaderDifatEntries) / perDifatSector;
        for (quint32 steps = 0; skip > 0; --skip, ++steps) {
            if (steps >= m_sectorCount)
                return NoEntry;
            difat = u32(sectorBytes(difat, 4 * int(perDifatSector), 4), 0);
        }
        const QByteArray entry = sectorBytes(difat, 4 * int((index - HeaderDifatEntries) % perDifatSector), 4);
        return entry.isEmpty() ? NoEntry : u32(entry, 0);
    }

    quint32 nextSector(quint32 sector) const
    {
        const quint32 perFatSector = quint32(m_sectorSize / 4);
        const QByteArray entry = sectorBytes(fatSector(sector / perFatSector), 4 * int(sector % perFatSector), 4);
        return entry.isEmpty() ? NoEntry : u32(entry, 0);
    }

    // The sector `steps` links along the chain that begins at `start`.
    quint32 sectorAt(quint32 start, quint64 steps) const
    {
        if (steps >= m_sectorCount)
            return NoEntry;
        quint32 sector = start;
        for (quint64 i = 0; i < steps && sector < m_sectorCount; ++i)
            sector = nextSector(sector);
        return sector;
    }

    QFile &m_file;
    QByteArray m_header;
    bool m_valid = false;
    int m_sectorSize = 512;
    quint32 m_sectorCount = 0;
    quint32 m_miniCutoff = 4096;
    bool m_sizesAre64Bit = false;
    QVector<DirectoryEntry> m_entries;
};

} // namespace

bool EncryptedDocument::isEncrypted(const QString &localPath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const CompoundFileReader compound(file);
    const QHash<QString, CompoundFileReader::Entry> streams = compound.rootStreams();
    if (streams.contains(QStringLiteral("ENCRYPTIONINFO")) && streams.contains(QStringLiteral("ENCRYPTEDPACKAGE")))
        return true;
    const auto word = streams.constFind(QStringLiteral("WORDDOCUMENT"));
    if (word == streams.cend())
        return false;
    const QByteArray fib = compound.streamStart(*word, FibFlagsOffset + 2);
    const quint16 ident = u16(fib, 0);
    if (ident != Word8Ident && ident != Word6Ident)
        return false;
    return (u16(fib, FibFlagsOffset) & (FibEncrypted | FibObfuscated)) != 0;
}

QString EncryptedDocument::refusal(const QString &path)
{
    return OpenFailure::text(OpenFailure::passwordProtected(), path);
}
