/*
 * Checks dotted IPv4 text against both functions of Public_IPOp: each row gives the text, whether
 * it is valid and, if so, its four numbers, and check() requires the plain answer and the optional
 * list to agree.
 */
#include "public/Public_IPOp.h"

#include <QtTest>

class tst_Public_IPOp : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
};

void tst_Public_IPOp::check_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<int>>("numbers");

    const QList<int> none;
    QTest::newRow("lowest") << "0.0.0.0" << true << QList<int>{0, 0, 0, 0};
    QTest::newRow("highest") << "255.255.255.255" << true << QList<int>{255, 255, 255, 255};
    QTest::newRow("leading zeros") << "192.168.001.010" << true << QList<int>{192, 168, 1, 10};
    // Leading zeros do not change the base: 010 is 10, not the octal 8.
    QTest::newRow("leading zeros everywhere") << "010.000.000.001" << true << QList<int>{10, 0, 0, 1};
    QTest::newRow("many leading zeros") << "00000000000000000000255.2.3.4" << true << QList<int>{255, 2, 3, 4};

    QTest::newRow("256") << "256.1.1.1" << false << none;
    // Twenty nines exceed even 64 bits, so a conversion that wraps around must not let the piece
    // pass.
    QTest::newRow("value beyond int") << "99999999999999999999.1.1.1" << false << none;
    QTest::newRow("three pieces") << "1.2.3" << false << none;
    QTest::newRow("five pieces") << "1.2.3.4.5" << false << none;
    // Splitting at the dots gives four pieces, 1, an empty one, 2 and 3, so the count alone does
    // not reject it.
    QTest::newRow("double dot") << "1..2.3" << false << none;
    QTest::newRow("trailing dot") << "1.2.3.4." << false << none;
    QTest::newRow("leading dot") << ".1.2.3.4" << false << none;
    QTest::newRow("empty") << "" << false << none;
    QTest::newRow("minus") << "-1.2.3.4" << false << none;
    QTest::newRow("plus") << "1.+2.3.4" << false << none;
    QTest::newRow("space before") << " 1.2.3.4" << false << none;
    QTest::newRow("space after") << "1.2.3.4 " << false << none;
    QTest::newRow("space inside") << "1.2. 3.4" << false << none;
    // In many regular expression dialects $ also matches before a final line end, which would let
    // this through.
    QTest::newRow("line end") << "1.2.3.4\n" << false << none;
    QTest::newRow("letter") << "1.2.3.x" << false << none;
    QTest::newRow("hex") << "0x7f.0.0.1" << false << none;
    // Unicode gives this and the next two characters digit values, but only ASCII 0 to 9 may
    // count.
    QTest::newRow("full-width digit") << QString::fromUtf8("１.2.3.4") << false << none;
    QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("١.2.3.4") << false << none;
    QTest::newRow("superscript digit") << QString::fromUtf8("¹.2.3.4") << false << none;
}

void tst_Public_IPOp::check()
{
    QFETCH(QString, ip);
    QFETCH(bool, valid);
    QFETCH(QList<int>, numbers);

    QCOMPARE(Public_IPOp::CheckIP(ip), valid);
    const std::optional<QList<int>> result = Public_IPOp::CheckIPAndReturnList(ip);
    QCOMPARE(result.has_value(), valid);
    // Reached only after has_value() matched, so an empty optional is never dereferenced.
    if (valid)
        QCOMPARE(*result, numbers);
}

QTEST_GUILESS_MAIN(tst_Public_IPOp)
#include "tst_public_ipop.moc"
