#include "job/BatchSummary.h"

#include <QtTest>

using O = DocumentOutcome;

class tst_BatchSummary : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void duration_data();
    void duration();
};

void tst_BatchSummary::counts_data()
{
    QTest::addColumn<QVector<DocumentOutcome>>("outcomes");
    QTest::addColumn<QString>("line"); // without its time

    QTest::newRow("nothing") << QVector<DocumentOutcome>{} << "完成：0 个成功，0 个失败，0 个跳过";
    QTest::newRow("each kind")
        << QVector<DocumentOutcome>{O(O::Converted), O(O::Rescued), O::skipped(O::Missing), O::skipped(O::SameType),
                                    O::skipped(O::NameRefused), O::alreadyDone(QStringLiteral("a.txt")), O(O::Failed),
                                    O(O::TimedOut), O(O::OverBudget), O(O::EngineDied), O(O::NotReached)}
        << "完成：2 个成功，5 个失败，4 个跳过";
    QTest::newRow("a stop") << QVector<DocumentOutcome>{O(O::Converted), O(O::Stopped), O(O::Stopped)}
                            << "已停止：1 个成功，0 个失败，0 个跳过";
}

// A stop's documents count for nothing, but make it a stopped batch.
void tst_BatchSummary::counts()
{
    QFETCH(QVector<DocumentOutcome>, outcomes);
    QFETCH(QString, line);
    BatchSummary summary;
    for (const DocumentOutcome &outcome : outcomes)
        summary.add(outcome);
    QVERIFY2(summary.line().startsWith(line + QStringLiteral("，用时 ")), qPrintable(summary.line()));
}

void tst_BatchSummary::duration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("under a second") << qint64(999) << "0:00";
    QTest::newRow("seconds") << qint64(7000) << "0:07";
    QTest::newRow("a minute and more") << qint64(65500) << "1:05";
    QTest::newRow("over an hour, in minutes") << qint64(75 * 60 * 1000) << "75:00";
}

void tst_BatchSummary::duration()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(BatchSummary::duration(ms), text);
}

QTEST_GUILESS_MAIN(tst_BatchSummary)
#include "tst_batchsummary.moc"
