#include "gui/ProgressText.h"

#include <QtTest>

// The bar's text from the counts, the document in hand and the time the job
// has taken; the time is given, so every case is exact.
class tst_ProgressText : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
};

void tst_ProgressText::text_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("document");
    QTest::addColumn<qint64>("elapsedMs"); // -1: no clock
    QTest::addColumn<QString>("expected");

    const QString report = QStringLiteral("/home/u/年报/报告.docx");
    // 10.5 s for 12 documents leaves 228 at 0.875 s each: 199.5 s, told as 3:20.
    QTest::newRow("a twentieth done") << 12 << 240 << 0 << report << qint64(10500) << "12/240  报告.docx  剩余约 3:20";
    QTest::newRow("jobs waiting behind") << 12 << 240 << 2 << report << qint64(10500)
                                         << "12/240  报告.docx  剩余约 3:20（另有 2 个任务等待）";
    QTest::newRow("just under a twentieth") << 11 << 240 << 0 << report << qint64(10500) << "11/240  报告.docx";
    QTest::newRow("1 of 20") << 1 << 20 << 0 << report << qint64(2000) << "1/20  报告.docx  剩余约 0:38";
    QTest::newRow("1 of 21") << 1 << 21 << 0 << report << qint64(2000) << "1/21  报告.docx";
    QTest::newRow("nothing done yet") << 0 << 240 << 0 << report << qint64(60000) << "0/240  报告.docx";
    QTest::newRow("no clock") << 12 << 240 << 0 << report << qint64(-1) << "12/240  报告.docx";
    QTest::newRow("list not made yet") << 0 << 1 << 0 << QString() << qint64(-1) << "0/1";
    QTest::newRow("list not made yet, waiting") << 0 << 1 << 1 << QString() << qint64(-1) << "0/1（另有 1 个任务等待）";
    QTest::newRow("no document, time known") << 5 << 10 << 0 << QString() << qint64(5000) << "5/10  剩余约 0:05";
    QTest::newRow("all done") << 240 << 240 << 0 << QString() << qint64(600000) << "240/240";
    QTest::newRow("all done, waiting") << 2 << 2 << 1 << QString() << qint64(1000) << "2/2（另有 1 个任务等待）";
    QTest::newRow("empty list") << 0 << 0 << 0 << QString() << qint64(1000) << "0/0";
    // 56.25 s each for 80 more documents.
    QTest::newRow("over an hour") << 20 << 100 << 0 << report << qint64(1125000) << "20/100  报告.docx  剩余约 75:00";
    QTest::newRow("under a second, told as one") << 1 << 2 << 0 << report << qint64(1) << "1/2  报告.docx  剩余约 0:01";
    QTest::newRow("whole seconds stay") << 1 << 2 << 0 << report << qint64(7000) << "1/2  报告.docx  剩余约 0:07";
    QTest::newRow("a Windows path") << 0 << 3 << 0 << QStringLiteral("C:\\文档\\旧 稿.doc") << qint64(-1)
                                    << "0/3  旧 稿.doc";
    QTest::newRow("a file in the working folder") << 0 << 3 << 0 << QStringLiteral("a.doc") << qint64(-1)
                                                  << "0/3  a.doc";
}

void tst_ProgressText::text()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, waiting);
    QFETCH(QString, document);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, expected);
    ProgressText progress(done, total, waiting);
    progress.setDocument(document);
    if (elapsedMs >= 0)
        progress.setElapsed(elapsedMs);
    QCOMPARE(progress.text(), expected);
}

QTEST_GUILESS_MAIN(tst_ProgressText)
#include "tst_progresstext.moc"
