/*
 * Turns values into the text that settings files hold and reads such text back as typed values. On
 * the way out, textForm picks a form by the variant's type and leaves floating-point numbers to
 * realText. On the way in, convert picks a parser by a type word. The parsers check the grammar
 * character by character, independent of the locale, and return a failure text instead of
 * throwing.
 */
#include "ConfigValue.h"

#include "IniText_p.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ConfigValue {

namespace {

// Compares code units because QChar::isDigit would also accept the digits of other scripts, for
// which digitValue has no answer.
bool isAsciiDigit(QChar c, int base)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return true;
    return base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'));
}

// The character must have passed isAsciiDigit. Setting bit 0x20 folds capitals to small letters:
// 'F' (0x46) becomes 'f' (0x66), which gives 15.
int digitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u <= '9')
        return u - '0';
    return (u | 0x20) - 'a' + 10;
}

} // namespace

QVariant textVariant(const QString &text)
{
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

// Takes the shortest scientific form apart into digits and exponent and lays them out again:
// 1234.5 arrives as "1.2345e+03" and becomes digits "12345" with exponent 3. The sign is handled
// apart from the digits, so negative zero keeps it and reads "-0.0".
QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const QString scientific = QString::fromLatin1(buffer, int(result.ptr - buffer));
    const int e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    const int exponent = scientific.mid(e + 1).toInt();
    QString text = std::signbit(value) ? QStringLiteral("-") : QString();
    // Exponents from -4 to 15 are written without an exponent, so 0.0001 stays as it is while
    // 0.00001 becomes "1e-05". The exponent is padded to at least two digits.
    if (exponent < -4 || exponent >= 16) {
        text += digits.left(1);
        if (digits.size() > 1)
            text += QLatin1Char('.') + digits.mid(1);
        text += QLatin1Char('e');
        text += QLatin1Char(exponent < 0 ? '-' : '+');
        text += QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent < 0) {
        // The point stands before the digits: exponent -4 puts three zeros between "0." and the
        // first digit.
        text += QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else {
        // Fills up the integer part when there are too few digits: 1500 has digits "15" and
        // exponent 3, so it is padded to "1500" and ends as "1500.0". The ".0" keeps a whole real
        // number distinct from an integer in the file.
        if (digits.size() <= exponent + 1)
            digits += QString(exponent + 1 - digits.size(), QLatin1Char('0'));
        const QString fraction = digits.mid(exponent + 1);
        text += digits.left(exponent + 1) + QLatin1Char('.') + (fraction.isEmpty() ? QStringLiteral("0") : fraction);
    }
    return text;
}

myconf::Value textForm(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    switch (value.userType()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    // A char is stored as its number, not as a letter.
    case QMetaType::Char:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    // A float is widened first, so its text shows the double's digits: 0.1f becomes
    // "0.10000000149011612".
    case QMetaType::Float:
        return realText(value.toDouble());
    default:
        return value.toString();
    }
}

QString displayText(const QVariant &value)
{
    return textForm(value).value_or(QString());
}

Converted toInteger(const QString &raw, int base)
{
    const QString word = base == 16 ? QStringLiteral("hexadecimal") : QStringLiteral("decimal");
    const Converted invalid{QVariant(), QStringLiteral("%1 is not a %2 integer").arg(quoted(raw), word)};
    const QString text = raw.trimmed();
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    // The prefix may follow a sign, so "-0x1F" reads as -31. A bare "0x" leaves no digits and is
    // refused below.
    if (base == 16 && i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X')))
        i += 2;
    if (i == text.size())
        return invalid;
    // The negative range reaches one further than the positive: 9223372036854775808 is allowed
    // only after a minus sign.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    bool overflow = false;
    bool afterDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_')) {
            // An underscore needs a digit right before it and something after it, so "_1", "1__0",
            // "1_" and "0x_1" are all refused.
            if (!afterDigit || i + 1 == text.size())
                return invalid;
            afterDigit = false;
            continue;
        }
        if (!isAsciiDigit(c, base))
            return invalid;
        afterDigit = true;
        const quint64 digit = quint64(digitValue(c));
        // Tests before multiplying, so the arithmetic cannot wrap. At 922337203685477580 a further
        // 7 still fits the positive limit, but an 8 lowers the bound to 922337203685477579 and
        // overflows. The scan goes on after an overflow, so that a bad character later in the text
        // is reported as such instead.
        if (magnitude > (limit - digit) / quint64(base))
            overflow = true;
        else
            magnitude = magnitude * quint64(base) + digit;
    }
    if (overflow)
        return {QVariant(), QStringLiteral("%1 does not fit in a 64-bit integer").arg(quoted(raw))};
    // Negated while unsigned, because the magnitude of the lowest value has no positive signed
    // counterpart.
    const qlonglong value = negative ? qlonglong(0 - magnitude) : qlonglong(magnitude);
    return {QVariant(value), QString()};
}

Converted toReal(const QString &raw)
{
    const Converted invalid{QVariant(), QStringLiteral("%1 is not a real number").arg(quoted(raw))};
    const QString text = raw.trimmed();
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    // The sign is removed here because from_chars does not accept a leading plus. A second sign is
    // not a digit and is refused further down.
    const QString body = text.mid(i);
    const QString lower = body.toLower();
    const double sign = negative ? -1.0 : 1.0;
    if (lower == QLatin1String("inf") || lower == QLatin1String("infinity"))
        return {QVariant(sign * std::numeric_limits<double>::infinity()), QString()};
    if (lower == QLatin1String("nan"))
        return {QVariant(std::numeric_limits<double>::quiet_NaN()), QString()};

    int at = 0;
    int integerDigits = 0;
    // Read as 0.ddd times ten to this power: "123.4" gives 3 and "0.001" gives -2. It is needed
    // only to tell which way a number went out of range.
    int significantOrder = 0;   // decimal order of the first non-zero digit, before the exponent
    bool seenNonZero = false;
    while (at < body.size() && isAsciiDigit(body.at(at), 10)) {
        if (body.at(at) != QLatin1Char('0'))
            seenNonZero = true;
        if (seenNonZero)
            ++significantOrder;
        ++at;
        ++integerDigits;
    }
    int fractionDigits = 0;
    if (at < body.size() && body.at(at) == QLatin1Char('.')) {
        ++at;
        while (at < body.size() && isAsciiDigit(body.at(at), 10)) {
            if (!seenNonZero) {
                if (body.at(at) != QLatin1Char('0'))
                    seenNonZero = true;
                else
                    --significantOrder;
            }
            ++at;
            ++fractionDigits;
        }
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (integerDigits + fractionDigits == 0)
        return invalid;
    qint64 exponent = 0;
    if (at < body.size() && (body.at(at) == QLatin1Char('e') || body.at(at) == QLatin1Char('E'))) {
        ++at;
        bool negativeExponent = false;
        if (at < body.size() && (body.at(at) == QLatin1Char('+') || body.at(at) == QLatin1Char('-')))
            negativeExponent = body.at(at++) == QLatin1Char('-');
        int exponentDigits = 0;
        while (at < body.size() && isAsciiDigit(body.at(at), 10)) {
            // Capped at 2^40, far beyond what a double can hold, so a long run of exponent digits
            // cannot overflow the counter.
            exponent = qMin<qint64>(exponent * 10 + digitValue(body.at(at)), qint64(1) << 40);
            ++at;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return invalid;
        if (negativeExponent)
            exponent = -exponent;
    }
    // Past this check the body consists of ASCII characters alone, so the Latin-1 conversion loses
    // nothing.
    if (at != body.size())
        return invalid;

    const QByteArray ascii = body.toLatin1();
    double magnitude = 0.0;
    const auto parsed = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), magnitude,
                                        std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        // from_chars reports too large and too small alike and leaves the result unset. The order
        // decides: "1e400" gives 1 + 400, so infinity, and "1e-400" gives 1 - 400, so zero.
        const bool tooLarge = seenNonZero && significantOrder + exponent > 0;
        magnitude = tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (parsed.ec != std::errc() || parsed.ptr != ascii.constData() + ascii.size()) {
        return invalid;
    }
    return {QVariant(sign * magnitude), QString()};
}

Converted convert(const myconf::Value &value, const QString &type)
{
    const bool converting = type == QLatin1String("int") || type == QLatin1String("hex")
        || type == QLatin1String("float") || type == QLatin1String("bool");
    // A type word outside these four cannot fail: the text is handed on, and a key without value
    // gives an invalid QVariant.
    if (!converting)
        return {value ? textVariant(*value) : QVariant(), QString()};
    if (!value)
        return {QVariant(), QStringLiteral("the key has no value")};
    if (type == QLatin1String("int"))
        return toInteger(*value, 10);
    if (type == QLatin1String("hex"))
        return toInteger(*value, 16);
    if (type == QLatin1String("float"))
        return toReal(*value);
    // A bool read does not fail either. Text other than "true" in some letter case is false,
    // including "1", "yes" and " true" with its space.
    return {QVariant(value->toLower() == QLatin1String("true")), QString()};
}

} // namespace ConfigValue
