#include "bench/realworld/CompoundFile.h"

#include "bench/realworld/LittleEndian.h"

#include <QStack>

namespace {

const QByteArray Signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr int HeaderSize = 512;
constexpr int HeaderDifatEntries = 109;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr int DirectoryEntrySize = 128;
constexpr quint8 StreamObject = 2;
constexpr quint8 RootStorage = 5;

} // namespace

CompoundFile::CompoundFile(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    m_valid = readHeader() && readFat() && readDirectory();
    if (m_valid)
        readMiniStream();
}

bool CompoundFile::readHeader()
{
    const LittleEndian in(m_bytes);
    if (!m_bytes.startsWith(Signature) || !in.has(0, HeaderSize) || in.u16(0x1C) != 0xFFFE)
        return false;
    const quint16 shift = in.u16(0x1E);
    const quint16 miniShift = in.u16(0x20);
    if ((shift != 9 && shift != 12) || miniShift != 6)
        return false;
    m_sectorSize = 1 << shift;
    m_miniSectorSize = 1 << miniShift;
    // Sector n starts at (n + 1) × the sector size: the header takes the
    // place of sector -1. A last sector cut short still counts.
    m_sectorCount = quint32(qMax<qint64>(0, (in.size() + m_sectorSize - 1) / m_sectorSize - 1));
    m_miniCutoff = in.u32(0x38);
    // Version 3 files may leave garbage in a stream size's high half.
    m_sizesAre64Bit = in.u16(0x1A) == 4;
    return true;
}

// The FAT's sectors are listed by the header's 109 DIFAT entries, then by
// a chain of DIFAT sectors whose last entry names the next.
bool CompoundFile::readFat()
{
    const LittleEndian in(m_bytes);
    // No more FAT sectors than the file has sectors.
    const quint32 fatSectors = qMin(in.u32(0x2C), m_sectorCount);
    QVector<quint32> fatSectorNumbers;
    for (int i = 0; i < HeaderDifatEntries && quint32(fatSectorNumbers.size()) < fatSectors; ++i)
        fatSectorNumbers << in.u32(0x4C + 4 * i);
    const int perDifatSector = m_sectorSize / 4 - 1;
    quint32 difat = in.u32(0x44);
    // Each DIFAT sector read once at most: a chain that loops ends here.
    for (quint32 read = 0; quint32(fatSectorNumbers.size()) < fatSectors && read < m_sectorCount; ++read) {
        const QByteArray bytes = sector(difat);
        if (bytes.isEmpty())
            break;
        const LittleEndian entries(bytes);
        for (int i = 0; i < perDifatSector && quint32(fatSectorNumbers.size()) < fatSectors; ++i)
            fatSectorNumbers << entries.u32(4 * i);
        difat = entries.u32(4 * perDifatSector);
    }
    for (const quint32 number : qAsConst(fatSectorNumbers)) {
        const QByteArray bytes = sector(number);
        if (bytes.isEmpty())
            return false;
        const LittleEndian entries(bytes);
        for (int i = 0; i < m_sectorSize / 4; ++i)
            m_fat << entries.u32(4 * i);
    }
    return !m_fat.isEmpty();
}

bool CompoundFile::readDirectory()
{
    const QByteArray bytes = chain(false, LittleEndian(m_bytes).u32(0x30), -1);
    const LittleEndian in(bytes);
    for (qint64 at = 0; in.has(at, DirectoryEntrySize); at += DirectoryEntrySize) {
        DirectoryEntry entry;
        // The name's length in bytes, its terminating zero included.
        const int nameBytes = qBound(0, int(in.u16(at + 0x40)), 64);
        for (int i = 0; i + 1 < nameBytes / 2; ++i)
            entry.name += QChar(in.u16(at + 2 * i));
        entry.type = quint8(bytes.at(int(at + 0x42)));
        entry.left = in.u32(at + 0x44);
        entry.right = in.u32(at + 0x48);
        entry.child = in.u32(at + 0x4C);
        entry.start = in.u32(at + 0x74);
        entry.size = m_sizesAre64Bit ? in.u64(at + 0x78) : in.u32(at + 0x78);
        m_directory << entry;
    }
    return !m_directory.isEmpty() && m_directory.first().type == RootStorage;
}

// The root entry's own stream holds the small streams, in mini sectors
// chained by the mini FAT. A file whose mini stream is unreadable may still
// give its large streams.
void CompoundFile::readMiniStream()
{
    const DirectoryEntry &root = m_directory.first();
    if (root.size == 0 || root.size > quint64(m_bytes.size()))
        return;
    const QByteArray fat = chain(false, LittleEndian(m_bytes).u32(0x3C), -1);
    const LittleEndian entries(fat);
    for (qint64 at = 0; entries.has(at, 4); at += 4)
        m_miniFat << entries.u32(at);
    m_miniStreamData = chain(false, root.start, qint64(root.size));
}

QByteArray CompoundFile::sector(quint32 number) const
{
    if (number >= m_sectorCount)
        return QByteArray();
    const qint64 at = (qint64(number) + 1) * m_sectorSize;
    QByteArray bytes = m_bytes.mid(int(at), m_sectorSize);
    // A last sector cut short reads as if its end were zeros.
    if (bytes.size() < m_sectorSize)
        bytes.append(QByteArray(m_sectorSize - bytes.size(), '\0'));
    return bytes;
}

QByteArray CompoundFile::miniSector(quint32 number) const
{
    return LittleEndian(m_miniStreamData).bytes(qint64(number) * m_miniSectorSize, m_miniSectorSize);
}

// The units (sectors, or mini sectors) of the chain that begins at
// `start`, cut to `size` bytes; size -1 reads to the end of the chain.
QByteArray CompoundFile::chain(bool mini, quint32 start, qint64 size) const
{
    const QVector<quint32> &table = mini ? m_miniFat : m_fat;
    // A chain of more units than there are goes round a loop; the bound
    // also keeps what a chain reads within the file's size.
    const quint32 units = mini ? quint32(m_miniStreamData.size() / m_miniSectorSize) : m_sectorCount;
    QByteArray out;
    quint32 current = start;
    for (quint32 steps = 0; size < 0 || out.size() < size; ++steps) {
        if (size < 0 && current == EndOfChain)
            return out;
        if (current >= quint32(table.size()) || steps >= units)
            return QByteArray();
        const QByteArray unit = mini ? miniSector(current) : sector(current);
        if (unit.isEmpty())
            return QByteArray();
        out += unit;
        current = table.at(int(current));
    }
    out.truncate(int(size));
    return out;
}

// The root's children form a tree through their left and right siblings;
// each entry is looked at once, so a tree that loops ends.
int CompoundFile::childNamed(const QString &name) const
{
    QVector<bool> seen(m_directory.size(), false);
    QStack<quint32> next;
    next.push(m_directory.first().child);
    while (!next.isEmpty()) {
        const quint32 id = next.pop();
        if (id == NoStream || id >= quint32(m_directory.size()) || seen.at(int(id)))
            continue;
        seen[int(id)] = true;
        const DirectoryEntry &entry = m_directory.at(int(id));
        if (entry.type == StreamObject && entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return int(id);
        next.push(entry.left);
        next.push(entry.right);
    }
    return -1;
}

QByteArray CompoundFile::stream(const QString &name, qint64 maxSize) const
{
    if (!m_valid)
        return QByteArray();
    const int id = childNamed(name);
    if (id < 0)
        return QByteArray();
    const DirectoryEntry &entry = m_directory.at(id);
    if (entry.size > quint64(maxSize))
        return QByteArray();
    return chain(entry.size < m_miniCutoff, entry.start, qint64(entry.size));
}
