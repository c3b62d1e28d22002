#include "IniCodec_p.h"

#include "IniError.h"

#include <QTextCodec>

#include <cstring>

namespace {

QString codePointName(uint codePoint)
{
    return QStringLiteral("U+%1").arg(codePoint, codePoint > 0xFFFF ? 6 : 4, 16, QLatin1Char('0')).toUpper();
}

[[noreturn]] void throwDecodingFailure(const QString &encoding, qsizetype offset = -1)
{
    if (offset < 0)
        throw IniError(IniError::DecodingFailure, QStringLiteral("'%1' codec can't decode the data").arg(encoding));
    throw IniError(IniError::DecodingFailure,
                   QStringLiteral("'%1' codec can't decode the byte at position %2").arg(encoding).arg(offset));
}

// Qt's converters count what they could not convert; a sequence cut off at
// the end is kept back as "remaining" rather than counted, so both matter.
QString decodeWithCodec(QTextCodec *codec, const QByteArray &data, const QString &encoding)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = codec->toUnicode(data.constData(), int(data.size()), &state);
    if (state.invalidChars != 0 || state.remainingChars != 0)
        throwDecodingFailure(encoding);
    return text;
}

// The offset of the first byte that does not belong to well-formed UTF-8
// (no overlong forms, no surrogates, nothing above U+10FFFF), or -1. Checked
// before decoding so that a file in another encoding fails at once.
qsizetype invalidUtf8At(const unsigned char *bytes, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        // Plain ASCII eight bytes at a time.
        while (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, bytes + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i == size)
            break;
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        if (i + length > size)
            return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return i;
        }
        i += length;
    }
    return -1;
}

QString decodeUtf8(QByteArray data, bool skipByteOrderMark)
{
    if (skipByteOrderMark && data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const qsizetype invalid = invalidUtf8At(reinterpret_cast<const unsigned char *>(data.constData()), data.size());
    if (invalid >= 0)
        throwDecodingFailure(QStringLiteral("utf-8"), invalid);
    // IgnoreHeader keeps a byte-order mark as U+FEFF instead of dropping it.
    return decodeWithCodec(QTextCodec::codecForMib(106), data, QStringLiteral("utf-8"));
}

// Qt's GBK converter (ICU on Linux) substitutes silently instead of
// counting, so the byte structure is checked here, and every double-byte
// character must come out as one real character.
QString decodeGbk(const QByteArray &data)
{
    const QString encoding = QStringLiteral("gbk");
    QTextCodec *codec = QTextCodec::codecForName("GBK");
    if (!codec)
        throw IniError(IniError::UnknownEncoding, QStringLiteral("unknown encoding: gbk"));
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype size = data.size();
    // Bytes up to 0x80 stand alone (0x80 is the euro sign of code page 936);
    // 0x81..0xFE lead a pair whose second byte is 0x40..0xFE except 0x7F.
    const auto pairAt = [&](qsizetype i) {
        if (bytes[i] <= 0x80)
            return false;
        if (bytes[i] == 0xFF || i + 1 == size)
            throwDecodingFailure(encoding, i);
        const unsigned char trail = bytes[i + 1];
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            throwDecodingFailure(encoding, i);
        return true;
    };
    qsizetype characters = 0;
    for (qsizetype i = 0; i < size; ++characters)
        i += pairAt(i) ? 2 : 1;
    const QString text = codec->toUnicode(data);
    if (text.size() != characters)
        throwDecodingFailure(encoding);
    for (qsizetype at = 0, i = 0; at < text.size(); ++at) {
        const ushort unit = text.at(at).unicode();
        const bool pair = pairAt(i);
        const bool wrong = unit == QChar::ReplacementCharacter
            || (pair ? (unit == 0x1A || QChar::isSurrogate(unit)) : (bytes[i] < 0x80 && unit != bytes[i]));
        if (wrong)
            throwDecodingFailure(encoding, i);
        i += pair ? 2 : 1;
    }
    return text;
}

// Names the first character that `codec` cannot represent, or returns an
// empty text when there is none.
QString firstUnencodable(const QString &text, QTextCodec *codec)
{
    const bool utf8 = codec->mibEnum() == 106;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        qsizetype length = 1;
        uint codePoint = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            length = 2;
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
        }
        bool bad = false;
        if (utf8) {
            bad = length == 1 && c.isSurrogate();
        } else if (codePoint >= 0x80 || length == 2) {
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QByteArray bytes = codec->fromUnicode(text.constData() + i, int(length), &state);
            bad = state.invalidChars != 0 || state.remainingChars != 0
                || codec->toUnicode(bytes) != text.mid(i, length);
        }
        if (bad)
            return QStringLiteral("character %1 at position %2 cannot be encoded in %3")
                .arg(codePointName(codePoint)).arg(i).arg(QString::fromLatin1(codec->name()));
        i += length - 1;
    }
    return QString();
}

} // namespace

namespace IniCodec {

QString decode(const QByteArray &data, const QString &encoding)
{
    QString name = encoding.trimmed().toLower();
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
        return decodeUtf8(data, false);
    if (name == QLatin1String("utf-8-sig") || name == QLatin1String("utf8-sig"))
        return decodeUtf8(data, true);
    if (name == QLatin1String("gbk") || name == QLatin1String("cp936"))
        return decodeGbk(data);
    QTextCodec *codec = QTextCodec::codecForName(encoding.toLatin1());
    if (!codec)
        throw IniError(IniError::UnknownEncoding, QStringLiteral("unknown encoding: %1").arg(encoding));
    return decodeWithCodec(codec, data, encoding);
}

QByteArray encode(const QString &text, QTextCodec *codec)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QByteArray bytes = codec->fromUnicode(text.constData(), int(text.size()), &state);
    // Windows' own conversion (the system codec there) counts no invalid
    // characters: it writes "?" or a look-alike ("a" for "ā") instead. Only
    // reading the bytes back shows that the text would not survive.
    const bool utf8 = codec->mibEnum() == 106;
    if (state.invalidChars != 0 || state.remainingChars != 0 || (!utf8 && codec->toUnicode(bytes) != text)) {
        QString reason = firstUnencodable(text, codec);
        if (reason.isEmpty())
            reason = QStringLiteral("the text cannot be encoded in %1").arg(QString::fromLatin1(codec->name()));
        throw IniError(IniError::EncodingFailure, reason);
    }
    return bytes;
}

} // namespace IniCodec
