#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// A stream of an OLE2 compound file (a Word 97-2003 .doc) held in memory,
// found by name among the root storage's children: the header, the FAT
// through its DIFAT, the directory, the mini stream for small streams.
// Made for the damaged and fuzzed files of the corpus: every sector number
// is checked against the file, every chain is cut off when it runs longer
// than the file has sectors (a loop), and the directory tree is walked
// once per entry at most, so a bad file gives a null stream, never a crash
// or a hang.
class CompoundFile
{
public:
    explicit CompoundFile(QByteArray bytes);

    // The stream named `name` directly under the root storage, or a null
    // QByteArray when it is missing, larger than maxSize, or unreadable.
    QByteArray stream(const QString &name, qint64 maxSize) const;

private:
    struct DirectoryEntry
    {
        QString name;
        quint8 type = 0;
        quint32 left = 0;
        quint32 right = 0;
        quint32 child = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    bool readHeader();
    bool readFat();
    bool readDirectory();
    void readMiniStream();
    QByteArray sector(quint32 number) const;
    QByteArray miniSector(quint32 number) const;
    QByteArray chain(bool mini, quint32 start, qint64 size) const;
    int childNamed(const QString &name) const;

    QByteArray m_bytes;
    bool m_valid = false;
    int m_sectorSize = 512;
    int m_miniSectorSize = 64;
    quint32 m_sectorCount = 0;
    quint32 m_miniCutoff = 4096;
    bool m_sizesAre64Bit = false;
    QVector<quint32> m_fat;
    QVector<quint32> m_miniFat;
    QVector<DirectoryEntry> m_directory;
    QByteArray m_miniStreamData;
};
