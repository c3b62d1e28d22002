/*
 * Finds a member by name in the archive's central directory and returns its unpacked bytes once
 * their CRC-32 matches. find() locates the end record, walks the directory and fills an Entry;
 * member() holds its size against the limit; unpack() then follows it to the local header and the
 * data. A failure at any of these steps gives a null array.
 */
#include "bench/realworld/ZipArchive.h"

#include "bench/realworld/LittleEndian.h"

#include <zlib.h>

namespace {

constexpr quint32 EndOfDirectorySignature = 0x06054b50;
constexpr quint32 DirectoryEntrySignature = 0x02014b50;
constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr int EndOfDirectorySize = 22;
constexpr int DirectoryEntrySize = 46;
constexpr int LocalHeaderSize = 30;
constexpr quint16 Stored = 0;
constexpr quint16 Deflated = 8;
constexpr quint16 Encrypted = 0x0001;

QByteArray inflateRaw(const char *data, quint32 size, quint32 expected)
{
    QByteArray out(int(expected), Qt::Uninitialized);
    z_stream stream{};
    // Negative window bits mean raw deflate, without zlib's header and checksum, so unpack() has
    // to check the CRC itself.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return QByteArray();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = size;
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = expected;
    const int status = inflate(&stream, Z_FINISH);
    const uLong written = stream.total_out;
    inflateEnd(&stream);
    // Z_FINISH with room for exactly the recorded size: anything but the
    // stream's end means the data or the recorded size is wrong.
    if (status != Z_STREAM_END || written != expected)
        return QByteArray();
    return out;
}

} // namespace

ZipArchive::ZipArchive(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
}

QByteArray ZipArchive::member(const QString &name, qint64 maxSize) const
{
    Entry entry;
    // The size is checked before unpacking because inflateRaw() allocates the whole recorded size
    // at once.
    if (!find(name, &entry) || entry.size > maxSize)
        return QByteArray();
    return unpack(entry);
}

bool ZipArchive::find(const QString &name, Entry *entry) const
{
    const LittleEndian in(m_bytes);
    // The end record is last, after a comment of at most 65535 bytes.
    qint64 end = -1;
    // In an archive of 100000 bytes the search runs from 99978 down to 34443. With fewer than 22
    // bytes it starts below 0 and the loop does not run.
    const qint64 lowest = qMax<qint64>(0, in.size() - EndOfDirectorySize - 0xFFFF);
    for (qint64 at = in.size() - EndOfDirectorySize; at >= lowest; --at) {
        if (in.u32(at) == EndOfDirectorySignature) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    const quint16 count = in.u16(end + 10);
    qint64 at = in.u32(end + 16);
    const QByteArray wanted = name.toUtf8();
    for (int i = 0; i < count; ++i) {
        if (!in.has(at, DirectoryEntrySize) || in.u32(at) != DirectoryEntrySignature)
            return false;
        const quint16 nameSize = in.u16(at + 28);
        // The name, extra field and comment follow the 46 fixed bytes: "docProps/app.xml" with
        // neither of the others puts the next entry 62 bytes on. The signature test at each entry
        // ends the walk if a length was wrong.
        const qint64 next = at + DirectoryEntrySize + nameSize + in.u16(at + 30) + in.u16(at + 32);
        if (!in.has(at + DirectoryEntrySize, nameSize))
            return false;
        // Compared byte for byte, so case matters, and the first of several equal names wins.
        if (in.bytes(at + DirectoryEntrySize, nameSize) == wanted) {
            entry->flags = in.u16(at + 8);
            entry->method = in.u16(at + 10);
            entry->crc = in.u32(at + 16);
            entry->packedSize = in.u32(at + 20);
            entry->size = in.u32(at + 24);
            entry->localHeader = in.u32(at + 42);
            return true;
        }
        at = next;
    }
    return false;
}

QByteArray ZipArchive::unpack(const Entry &entry) const
{
    const LittleEndian in(m_bytes);
    // Widened to 64 bits, so that adding the lengths below cannot wrap round.
    const qint64 header = entry.localHeader;
    if ((entry.flags & Encrypted) || !in.has(header, LocalHeaderSize) || in.u32(header) != LocalHeaderSignature)
        return QByteArray();
    // The local header's own name and extra field lengths, which may differ
    // from the central directory's.
    const qint64 data = header + LocalHeaderSize + in.u16(header + 26) + in.u16(header + 28);
    // inflateRaw() gets a bare pointer and checks no bounds of the archive, so the whole packed
    // range must be known to fit here.
    if (!in.has(data, entry.packedSize))
        return QByteArray();
    QByteArray out;
    if (entry.method == Stored && entry.packedSize == entry.size)
        out = in.bytes(data, entry.size);
    else if (entry.method == Deflated)
        out = inflateRaw(m_bytes.constData() + data, entry.packedSize, entry.size);
    else
        return QByteArray();
    if (out.isNull() || crc32(0L, reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size())) != entry.crc)
        return QByteArray();
    return out;
}
