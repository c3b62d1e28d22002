/*
 * Packs named blocks of bytes, uncompressed, into a zip archive in memory. Entries are written in
 * the order given while their directory records gather in a second buffer, which goes behind the
 * last entry, followed by the end record that says where the directory starts.
 */
#pragma once

// A zip archive of stored entries, enough for a small .docx made on the spot.

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QPair>

inline QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    const auto crc32 = [](const QByteArray &data) {
        quint32 crc = 0xffffffffu;
        for (char byte : data) {
            crc ^= static_cast<quint8>(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    QByteArray archive;
    QByteArray directory;
    QDataStream out(&archive, QIODevice::WriteOnly);
    QDataStream dir(&directory, QIODevice::WriteOnly);
    // Zip fields are little-endian, while QDataStream defaults to big-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    dir.setByteOrder(QDataStream::LittleEndian);
    for (const auto &entry : entries) {
        // Taken before the header is written, as the directory must point at it. After a first
        // entry with a 5-byte name and 3 bytes of data, the second starts at 30 + 5 + 3 = 38.
        const quint32 offset = static_cast<quint32>(archive.size());
        const quint32 crc = crc32(entry.second);
        const quint32 size = static_cast<quint32>(entry.second.size());
        const quint16 nameSize = static_cast<quint16>(entry.first.size());
        out << quint32(0x04034b50) << quint16(20) << quint16(0) << quint16(0) << quint16(0) << quint16(0x21)
            << crc << size << size << nameSize << quint16(0);
        // Raw writes, because streaming a QByteArray with << would put its length in front.
        out.writeRawData(entry.first.constData(), entry.first.size());
        out.writeRawData(entry.second.constData(), entry.second.size());
        dir << quint32(0x02014b50) << quint16(20) << quint16(20) << quint16(0) << quint16(0) << quint16(0)
            << quint16(0x21) << crc << size << size << nameSize << quint16(0) << quint16(0) << quint16(0)
            << quint16(0) << quint32(0) << offset;
        dir.writeRawData(entry.first.constData(), entry.first.size());
    }
    const quint32 directoryOffset = static_cast<quint32>(archive.size());
    out.writeRawData(directory.constData(), directory.size());
    out << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(entries.size()) << quint16(entries.size())
        << quint32(directory.size()) << directoryOffset << quint16(0);
    return archive;
}
