#pragma once

#include <QByteArray>
#include <QString>

// One member of a .zip held in memory, found through the central
// directory: stored or deflated, not encrypted, not ZIP64 (a .docx that
// Word saves is none of these). Every offset and size is checked against
// the archive, and a member is inflated to at most its recorded size and
// at most maxSize bytes, so that a damaged or hostile archive gives an
// empty result, never a crash or a runaway allocation.
class ZipArchive
{
public:
    explicit ZipArchive(QByteArray bytes);

    // The member's bytes, or a null QByteArray when it is missing, larger
    // than maxSize, or unreadable.
    QByteArray member(const QString &name, qint64 maxSize) const;

private:
    struct Entry
    {
        quint16 method = 0;
        quint16 flags = 0;
        quint32 crc = 0;
        quint32 packedSize = 0;
        quint32 size = 0;
        quint32 localHeader = 0;
    };

    bool find(const QString &name, Entry *entry) const;
    QByteArray unpack(const Entry &entry) const;

    QByteArray m_bytes;
};
