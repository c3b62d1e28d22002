#pragma once

#include <QByteArray>

// Little-endian numbers read from a byte array at offsets that may lie
// outside it: a read that does not fit gives 0, and has() says beforehand
// whether it fits. The readers of damaged files build on this, so that no
// offset taken from a file is ever used unchecked.
class LittleEndian
{
public:
    explicit LittleEndian(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    qint64 size() const { return m_bytes.size(); }

    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && count <= size() - at; }

    quint16 u16(qint64 at) const { return quint16(number(at, 2)); }
    quint32 u32(qint64 at) const { return quint32(number(at, 4)); }
    quint64 u64(qint64 at) const { return number(at, 8); }

    QByteArray bytes(qint64 at, qint64 count) const
    {
        return has(at, count) ? m_bytes.mid(int(at), int(count)) : QByteArray();
    }

private:
    quint64 number(qint64 at, int width) const
    {
        if (!has(at, width))
            return 0;
        quint64 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | uchar(m_bytes.at(int(at + i)));
        return value;
    }

    const QByteArray &m_bytes;
};
