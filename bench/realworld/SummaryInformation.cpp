#include "bench/realworld/SummaryInformation.h"

#include "bench/realworld/LittleEndian.h"

namespace {

// F29F85E0-4FF9-1068-AB91-08002B27B3D9 as it is stored.
const QByteArray SummaryInformationFormat("\xE0\x85\x9F\xF2\xF9\x4F\x68\x10\xAB\x91\x08\x00\x2B\x27\xB3\xD9", 16);
constexpr quint32 CodePageProperty = 1;
constexpr quint32 PageCountProperty = 14;
constexpr quint32 CharacterCountProperty = 16;
constexpr quint32 ApplicationProperty = 18;
constexpr quint16 TypeI2 = 2;
constexpr quint16 TypeI4 = 3;
constexpr quint16 TypeString = 0x1E;
constexpr quint16 TypeWideString = 0x1F;
constexpr int CodePageUtf16 = 1200;
constexpr int CodePageUtf8 = 65001;
// Far more than an application's name takes.
constexpr quint32 LongestString = 1024;

// A string property at `at` (its type first). An 8-bit string is in the
// set's code page; the names Word writes there are ASCII in all of them,
// so only the two Unicode code pages are told apart.
QString stringAt(const LittleEndian &in, qint64 at, int codePage)
{
    const quint16 type = in.u16(at);
    const quint32 count = qMin(in.u32(at + 4), LongestString);
    QString text;
    if (type == TypeWideString || (type == TypeString && codePage == CodePageUtf16)) {
        const quint32 units = type == TypeWideString ? count : count / 2;
        for (quint32 i = 0; i < units && in.has(at + 8 + 2 * i, 2); ++i)
            text += QChar(in.u16(at + 8 + 2 * i));
    } else if (type == TypeString) {
        const QByteArray bytes = in.bytes(at + 8, qMin<qint64>(count, in.size() - at - 8));
        text = codePage == CodePageUtf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    // Stored with its terminating zero, sometimes with more.
    const int end = text.indexOf(QChar(0));
    return (end < 0 ? text : text.left(end)).trimmed();
}

} // namespace

SummaryInformation SummaryInformation::read(const QByteArray &stream)
{
    SummaryInformation result;
    const LittleEndian in(stream);
    // The set stream's header: byte order, version, system, class id, then
    // the number of sets and the first set's format id and offset.
    if (in.u16(0) != 0xFFFE || in.u32(24) < 1 || in.bytes(28, 16) != SummaryInformationFormat)
        return result;
    const qint64 set = in.u32(44);
    const quint32 count = in.u32(set + 4);
    int codePage = 0;
    qint64 application = -1;
    // Each property's id and its offset from the set's start; no more of
    // them than the stream has room for.
    for (quint32 i = 0; i < count && in.has(set + 8 + 8 * qint64(i), 8); ++i) {
        const quint32 id = in.u32(set + 8 + 8 * qint64(i));
        const qint64 value = set + in.u32(set + 12 + 8 * qint64(i));
        const quint16 type = in.u16(value);
        if (id == CodePageProperty && type == TypeI2)
            codePage = in.u16(value + 4);
        else if (id == PageCountProperty && type == TypeI4)
            result.pages = qMax(0, int(in.u32(value + 4)));
        else if (id == CharacterCountProperty && type == TypeI4)
            result.characters = qMax(0, int(in.u32(value + 4)));
        else if (id == ApplicationProperty)
            application = value;
    }
    // The code page may come after the name.
    if (application >= 0)
        result.application = stringAt(in, application, codePage);
    return result;
}
