/*
 * Checks the conversion between configuration text and typed QVariants in both directions: reading
 * raw text by a type word, writing a value as text, and reading a written real back. The larger
 * tests are table-driven. A slot ending in _data fills a table, and Qt Test then runs the slot of
 * the same name once per row, where QFETCH picks up the columns by name. Column names and types
 * must therefore agree between the two slots of a pair. Rows share no state, so they can be added
 * or reordered freely.
 */
#include "public/ConfigValue.h"

#include <QtTest>

#include <cmath>
#include <limits>

class tst_ConfigValue : public QObject
{
    Q_OBJECT

private slots:
    void convert_data();
    void convert();
    void textForm_data();
    void textForm();
    void realTextReadsBack_data();
    void realTextReadsBack();
    void noValue();
};

void tst_ConfigValue::convert_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("expected");    // invalid when the conversion fails
    // Compared only when expected is invalid. The "" in the success rows is filler, because
    // convert() then demands a null failure instead.
    QTest::addColumn<QString>("failure");

    const qlonglong max = std::numeric_limits<qlonglong>::max();
    const qlonglong min = std::numeric_limits<qlonglong>::min();
    const double inf = std::numeric_limits<double>::infinity();
    // An invalid QVariant in the expected column is what sends a row down the failure branch of
    // convert().
    const QVariant none;

    QTest::newRow("str") << QString::fromUtf8("a b") << "str" << QVariant(QStringLiteral("a b")) << "";
    QTest::newRow("str empty text") << QString::fromUtf8("") << "str" << QVariant(QStringLiteral("")) << "";
    // A type word that is not recognised falls back to text instead of failing, and matching is
    // case-sensitive, so "INT" yields the string "12" and not the number.
    QTest::newRow("unknown type word reads text") << QString::fromUtf8("12") << "list" << QVariant(QStringLiteral("12"))
                                                  << "";
    QTest::newRow("type words are exact") << QString::fromUtf8("12") << "INT" << QVariant(QStringLiteral("12")) << "";
    QTest::newRow("int") << QString::fromUtf8("42") << "int" << QVariant(qlonglong(42)) << "";
    // Surrounding spaces and tabs are dropped, and single underscores between digits are skipped:
    // " -1_000_000\t" gives -1000000.
    QTest::newRow("int sign, underscores, spaces") << QString::fromUtf8(" -1_000_000\t") << "int"
                                                   << QVariant(qlonglong(-1000000)) << "";
    QTest::newRow("int plus and leading zeros") << QString::fromUtf8("+007") << "int" << QVariant(qlonglong(7)) << "";
    QTest::newRow("int largest") << QString::fromUtf8("9223372036854775807") << "int" << QVariant(max) << "";
    // The magnitude here is one more than the largest qlonglong, so a parser that builds the
    // positive number first and negates it afterwards would overflow. The next row has the same
    // digits without the sign and must fail.
    QTest::newRow("int smallest") << QString::fromUtf8("-9223372036854775808") << "int" << QVariant(min) << "";
    QTest::newRow("int overflow") << QString::fromUtf8("9223372036854775808") << "int" << none
                                  << "'9223372036854775808' does not fit in a 64-bit integer";
    QTest::newRow("int negative overflow") << QString::fromUtf8("-9223372036854775809") << "int" << none
                                           << "'-9223372036854775809' does not fit in a 64-bit integer";
    QTest::newRow("int not a number") << QString::fromUtf8("abc") << "int" << none << "'abc' is not a decimal integer";
    // An underscore must stand between two digits, so doubled, leading and trailing ones are
    // refused.
    QTest::newRow("int double underscore") << QString::fromUtf8("1__0") << "int" << none << "'1__0' is not a decimal integer";
    QTest::newRow("int leading underscore") << QString::fromUtf8("_1") << "int" << none << "'_1' is not a decimal integer";
    QTest::newRow("int trailing underscore") << QString::fromUtf8("1_") << "int" << none << "'1_' is not a decimal integer";
    QTest::newRow("int fraction") << QString::fromUtf8("1.5") << "int" << none << "'1.5' is not a decimal integer";
    QTest::newRow("int empty") << QString::fromUtf8("") << "int" << none << "'' is not a decimal integer";
    QTest::newRow("int sign alone") << QString::fromUtf8("-") << "int" << none << "'-' is not a decimal integer";
    // These are digits to Unicode, and QChar::isDigit() accepts them, so the parser has to test
    // for ASCII 0 to 9 itself.
    QTest::newRow("int fullwidth digits") << QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92") << "int" << none
                                          << "'１２' is not a decimal integer";
    QTest::newRow("int hex text") << QString::fromUtf8("0x10") << "int" << none << "'0x10' is not a decimal integer";
    QTest::newRow("hex without prefix") << QString::fromUtf8("ff") << "hex" << QVariant(qlonglong(255)) << "";
    QTest::newRow("hex with prefix") << QString::fromUtf8("0x1F") << "hex" << QVariant(qlonglong(31)) << "";
    // The sign comes before the prefix, and the prefix may be in either case: -0X10 is -16.
    QTest::newRow("hex negative, upper prefix") << QString::fromUtf8(" -0X10 ") << "hex" << QVariant(qlonglong(-16)) << "";
    QTest::newRow("hex underscores") << QString::fromUtf8("dead_BEEF") << "hex" << QVariant(qlonglong(0xdeadbeef)) << "";
    QTest::newRow("hex largest") << QString::fromUtf8("7fffffffffffffff") << "hex" << QVariant(max) << "";
    // Hex text is a magnitude, not a bit pattern: sixteen f digits overflow and do not become -1.
    QTest::newRow("hex overflow") << QString::fromUtf8("ffffffffffffffff") << "hex" << none
                                  << "'ffffffffffffffff' does not fit in a 64-bit integer";
    QTest::newRow("hex prefix alone") << QString::fromUtf8("0x") << "hex" << none << "'0x' is not a hexadecimal integer";
    QTest::newRow("hex underscore after prefix") << QString::fromUtf8("0x_1f") << "hex" << none
                                                 << "'0x_1f' is not a hexadecimal integer";
    QTest::newRow("hex bad digit") << QString::fromUtf8("fg") << "hex" << none << "'fg' is not a hexadecimal integer";
    QTest::newRow("float") << QString::fromUtf8("1.5") << "float" << QVariant(1.5) << "";
    QTest::newRow("float whole, spaces") << QString::fromUtf8(" -2 ") << "float" << QVariant(-2.0) << "";
    QTest::newRow("float without integer part") << QString::fromUtf8(".5") << "float" << QVariant(0.5) << "";
    QTest::newRow("float without fraction") << QString::fromUtf8("5.") << "float" << QVariant(5.0) << "";
    QTest::newRow("float exponent") << QString::fromUtf8("1E-3") << "float" << QVariant(0.001) << "";
    QTest::newRow("float exponent with plus") << QString::fromUtf8("2.5e+2") << "float" << QVariant(250.0) << "";
    QTest::newRow("float nearest double") << QString::fromUtf8("0.1") << "float" << QVariant(0.1) << "";
    QTest::newRow("float inf") << QString::fromUtf8("inf") << "float" << QVariant(inf) << "";
    QTest::newRow("float -Infinity") << QString::fromUtf8("-Infinity") << "float" << QVariant(-inf) << "";
    // Reals out of range are not failures, unlike integers. Too large gives infinity, and too
    // small gives a zero that keeps its sign, so -1e-400 becomes -0.0.
    QTest::newRow("float too large") << QString::fromUtf8("1e400") << "float" << QVariant(inf) << "";
    QTest::newRow("float too small") << QString::fromUtf8("-1e-400") << "float" << QVariant(-0.0) << "";
    // The exponent 330 alone is beyond a double, but the leading zeros bring the value down to
    // 1e300. Judging the range by the exponent alone would wrongly give infinity.
    QTest::newRow("float many leading zeros") << QString::fromUtf8("0.000000000000000000000000000001e330") << "float"
                                              << QVariant(1e300) << "";
    QTest::newRow("float underscore") << QString::fromUtf8("1_0.5") << "float" << none << "'1_0.5' is not a real number";
    QTest::newRow("float exponent without digits") << QString::fromUtf8("1e") << "float" << none
                                                   << "'1e' is not a real number";
    QTest::newRow("float point alone") << QString::fromUtf8(".") << "float" << none << "'.' is not a real number";
    // Begins with "inf", which shows that the word has to match as a whole and not just as a
    // prefix.
    QTest::newRow("float word") << QString::fromUtf8("infinite") << "float" << none << "'infinite' is not a real number";
    QTest::newRow("float hex") << QString::fromUtf8("0x1p3") << "float" << none << "'0x1p3' is not a real number";
    QTest::newRow("bool True") << QString::fromUtf8("True") << "bool" << QVariant(true) << "";
    QTest::newRow("bool TRUE") << QString::fromUtf8("TRUE") << "bool" << QVariant(true) << "";
    // For bool, text that is not a form of "true" reads as false without a failure, even "1",
    // "yes" and the empty string. A missing value does fail, as noValue() checks.
    QTest::newRow("bool 1") << QString::fromUtf8("1") << "bool" << QVariant(false) << "";
    QTest::newRow("bool yes") << QString::fromUtf8("yes") << "bool" << QVariant(false) << "";
    QTest::newRow("bool empty") << QString::fromUtf8("") << "bool" << QVariant(false) << "";
}

void tst_ConfigValue::convert()
{
    QFETCH(QString, raw);
    QFETCH(QString, type);
    QFETCH(QVariant, expected);
    QFETCH(QString, failure);

    const ConfigValue::Converted converted = ConfigValue::convert(raw, type);
    if (!expected.isValid()) {
        QVERIFY(!converted.value.isValid());
        QCOMPARE(converted.failure, failure);
        return;
    }
    // Success is signalled by a null string, so a failure that is empty but not null would not
    // pass here.
    QVERIFY2(converted.failure.isNull(), qPrintable(converted.failure));
    // Compared before the values because QVariant equality can convert between numeric types,
    // which would let an int pass for a qlonglong. It also makes the choice of branch below valid
    // for both sides.
    QCOMPARE(converted.value.userType(), expected.userType());
    if (expected.userType() == QMetaType::Double) {
        // Exact, sign of zero included: QVariant and QCOMPARE compare
        // doubles fuzzily.
        const double got = converted.value.toDouble();
        // NaN is unequal even to itself, hence the second clause. Seventeen significant digits are
        // enough to tell any two doubles apart in the message.
        QVERIFY2(got == expected.toDouble() || (std::isnan(got) && std::isnan(expected.toDouble())),
                 qPrintable(QString::number(got, 'g', 17)));
        // 0.0 == -0.0 holds, so the check above cannot see a lost sign; the "float too small" row
        // depends on this one.
        QCOMPARE(std::signbit(got), std::signbit(expected.toDouble()));
    } else {
        QCOMPARE(converted.value, expected);
        QVERIFY(!converted.value.isNull());   // empty text is not "no value"
    }
}

void tst_ConfigValue::textForm_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("false") << QVariant(false) << "False";
    QTest::newRow("true") << QVariant(true) << "True";
    QTest::newRow("int") << QVariant(-42) << "-42";
    // Too many digits for a double, so an integer written by way of one would come out altered.
    QTest::newRow("qlonglong") << QVariant(qlonglong(123456789012345678)) << "123456789012345678";
    // Beyond the signed range: passing through qlonglong would print -1.
    QTest::newRow("qulonglong") << QVariant(std::numeric_limits<qulonglong>::max()) << "18446744073709551615";
    QTest::newRow("text") << QVariant(QStringLiteral("文本 text")) << "文本 text";
    // Whole reals keep ".0", so their text stays distinct from that of an integer.
    QTest::newRow("whole real") << QVariant(5.0) << "5.0";
    QTest::newRow("half") << QVariant(0.5) << "0.5";
    QTest::newRow("shortest of 0.1") << QVariant(0.1) << "0.1";
    QTest::newRow("a third") << QVariant(1.0 / 3) << "0.3333333333333333";
    QTest::newRow("negative zero") << QVariant(-0.0) << "-0.0";
    QTest::newRow("smallest fixed") << QVariant(0.0001) << "0.0001";
    // Fixed notation runs from 1e-4 up to just below 1e16. Outside that range the text has an
    // exponent with a sign and at least two digits, so 0.00001 becomes "1e-05".
    QTest::newRow("largest exponent below 1e-4") << QVariant(0.00001) << "1e-05";
    QTest::newRow("exponent with fraction") << QVariant(-1.5e-5) << "-1.5e-05";
    QTest::newRow("largest fixed") << QVariant(1e15) << "1000000000000000.0";
    // The largest double below 1e16. It needs all 16 digits; rounding to fewer would turn it into
    // 1e16 and switch the notation.
    QTest::newRow("just below 1e16") << QVariant(9999999999999998.0) << "9999999999999998.0";
    QTest::newRow("1e16") << QVariant(1e16) << "1e+16";
    QTest::newRow("three-digit exponent") << QVariant(1.7976931348623157e308) << "1.7976931348623157e+308";
    QTest::newRow("smallest double") << QVariant(5e-324) << "5e-324";
    QTest::newRow("fixed with fraction") << QVariant(123456789.125) << "123456789.125";
    // A float is widened to double first, and the digits are the shortest for that double, not for
    // the float, which would give "0.1".
    QTest::newRow("float widened") << QVariant(0.1f) << "0.10000000149011612";
    QTest::newRow("infinity") << QVariant(-std::numeric_limits<double>::infinity()) << "-inf";
    QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << "nan";
}

void tst_ConfigValue::textForm()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    const myconf::Value form = ConfigValue::textForm(value);
    // QVERIFY leaves the function on failure, so the dereference below is reached only when there
    // is a text.
    QVERIFY(form.has_value());
    QCOMPARE(*form, text);
}

void tst_ConfigValue::realTextReadsBack_data()
{
    // NaN has no place in this table, since the test compares with ==.
    QTest::addColumn<double>("value");
    QTest::newRow("tenth") << 0.1;
    QTest::newRow("third") << 1.0 / 3;
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("largest") << std::numeric_limits<double>::max();
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
    QTest::newRow("near 1e16") << 9999999999999998.0;
    // The double just below 0.0001, where dropping digits would both change the value and cross
    // into fixed notation.
    QTest::newRow("near 1e-4") << 0.000099999999999999991;
    QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity();
}

void tst_ConfigValue::realTextReadsBack()
{
    QFETCH(double, value);
    const QString text = ConfigValue::realText(value);
    // Goes straight from realText() to toReal(), without the type dispatch of convert(). Both must
    // agree exactly, so a change to the written form has to remain readable here.
    const ConfigValue::Converted back = ConfigValue::toReal(text);
    QVERIFY2(back.failure.isNull(), qPrintable(back.failure));
    const double got = back.value.toDouble();
    QVERIFY2(got == value, qPrintable(text));
    QCOMPARE(std::signbit(got), std::signbit(value));
}

void tst_ConfigValue::noValue()
{
    QVERIFY(!ConfigValue::textForm(QVariant()).has_value());
    QCOMPARE(ConfigValue::displayText(QVariant()), QString());
    // A missing value stays invalid even for "str", whereas empty text converts to a valid empty
    // string.
    QVERIFY(!ConfigValue::convert(std::nullopt, QStringLiteral("str")).value.isValid());
    for (const QString type : {"int", "hex", "float", "bool"}) {
        const ConfigValue::Converted converted = ConfigValue::convert(std::nullopt, type);
        QVERIFY(!converted.value.isValid());
        QCOMPARE(converted.failure, QStringLiteral("the key has no value"));
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow the class,
// because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(tst_ConfigValue)
#include "tst_configvalue.moc"
