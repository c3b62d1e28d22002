#include "cli/ShardFilter.h"

#include <QtTest>

// The shard a document falls in, by a hash every host computes alike, and
// the "K/N" a user gives.
class tst_ShardFilter : public QObject
{
    Q_OBJECT

private slots:
    void shardHashIsFixed_data();
    void shardHashIsFixed();
    void parse_data();
    void parse();
};

void tst_ShardFilter::shardHashIsFixed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shard");

    // The first 8 bytes of SHA-256 of the key, big-endian, modulo the
    // count: hosts on any build agree on these.
    QTest::newRow("a.doc in 7") << "a.doc" << "" << 7 << 4;
    QTest::newRow("a.doc in 1000") << "a.doc" << "" << 1000 << 269;
    QTest::newRow("below a folder") << "/srv/甲/报告/第一季度.docx" << "/srv/甲" << 3 << 1;
    QTest::newRow("below a folder given with its separator") << "/mnt/x/报告/第一季度.docx" << "/mnt/x/" << 7 << 4;
    QTest::newRow("Windows separators") << "D:\\存档\\报告\\第一季度.docx" << "D:\\存档" << 3 << 1;
    QTest::newRow("a blank in the name") << "sub/a b.doc" << "" << 3 << 2;
}

void tst_ShardFilter::shardHashIsFixed()
{
    QFETCH(QString, path);
    QFETCH(QString, root);
    QFETCH(int, count);
    QFETCH(int, shard);

    QCOMPARE(ShardFilter::shardOf(ShardFilter::keyOf(path, root), count), shard);
    QVERIFY(ShardFilter(shard, count).keeps(ShardFilter::keyOf(path, root)));
    QVERIFY(!ShardFilter((shard + 1) % count, count).keeps(ShardFilter::keyOf(path, root)));
}

void tst_ShardFilter::parse_data()
{
    QTest::addColumn<QString>("text");
    // The filter after the parse; it was shard 2 of 5 before.
    QTest::addColumn<bool>("ifTaken");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");

    QTest::newRow("the only shard") << "0/1" << true << 0 << 1;
    QTest::newRow("the last shard") << "6/7" << true << 6 << 7;
    QTest::newRow("nine digits") << "999999998/999999999" << true << 999999998 << 999999999;
    QTest::newRow("past the count") << "3/3" << false << 2 << 5;
    QTest::newRow("no shards") << "0/0" << false << 2 << 5;
    QTest::newRow("a negative shard") << "-1/3" << false << 2 << 5;
    // Ten digits may not fit an int: never read as a wrapped-round count.
    QTest::newRow("ten digits") << "1/4294967299" << false << 2 << 5;
    QTest::newRow("no count") << "1" << false << 2 << 5;
    QTest::newRow("three parts") << "1/3/5" << false << 2 << 5;
    QTest::newRow("a blank") << "1/ 3" << false << 2 << 5;
    QTest::newRow("empty") << "" << false << 2 << 5;
}

void tst_ShardFilter::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ifTaken);
    QFETCH(int, index);
    QFETCH(int, count);

    ShardFilter filter(2, 5);
    QCOMPARE(filter.parse(text), ifTaken);
    QCOMPARE(filter.index(), index);
    QCOMPARE(filter.count(), count);
}

QTEST_GUILESS_MAIN(tst_ShardFilter)
#include "tst_shardfilter.moc"
