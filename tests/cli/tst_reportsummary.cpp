#include "TestFiles.h"
#include "cli/ReportSummary.h"

#include <QTemporaryDir>
#include <QtTest>

// The sum of reports: the table's row of each outcome, its order and
// alignment, whether the sum counts as all converted, and the lines and
// files it will not take.
class tst_ReportSummary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rowOfEachOutcome_data();
    void rowOfEachOutcome();
    void rowsInTheirOrderUnderTheTotal();
    void lineOfNoKnownRecord_data();
    void lineOfNoKnownRecord();
    void refusesWhatIsNoReport_data();
    void refusesWhatIsNoReport();

private:
    // Sums `report`, written to a file of the test's folder.
    bool sum(ReportSummary &summary, const QByteArray &report);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ReportSummary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

bool tst_ReportSummary::sum(ReportSummary &summary, const QByteArray &report)
{
    const QString fileName = m_dir->filePath(QStringLiteral("报告.jsonl"));
    return TestFiles::writeFile(fileName, report) && summary.add(fileName);
}

void tst_ReportSummary::rowOfEachOutcome_data()
{
    // A report of one document: its record's outcome and reason (JSON).
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("table");
    // What tarvel convert ends with 0 for: converted now or before, or gone
    // by its turn.
    QTest::addColumn<bool>("ifAllConverted");

    QTest::newRow("converted") << "converted" << "null" << "converted              1\ntotal                  1\n"
                               << true;
    QTest::newRow("rescued") << "rescued" << "null" << "rescued                1\ntotal                  1\n" << true;
    QTest::newRow("skipped: done") << "skipped" << "\"done\""
                                   << "skipped: done          1\ntotal                  1\n" << true;
    QTest::newRow("skipped: missing") << "skipped" << "\"missing\""
                                      << "skipped: missing       1\ntotal                  1\n" << true;
    QTest::newRow("skipped: same-type") << "skipped" << "\"same-type\""
                                        << "skipped: same-type     1\ntotal                  1\n" << false;
    QTest::newRow("skipped: name-refused") << "skipped" << "\"name-refused\""
                                           << "skipped: name-refused  1\ntotal                  1\n" << false;
    QTest::newRow("failed") << "failed" << "null" << "failed                 1\ntotal                  1\n" << false;
    QTest::newRow("timed-out") << "timed-out" << "null" << "timed-out              1\ntotal                  1\n"
                               << false;
    QTest::newRow("over-budget") << "over-budget" << "null" << "over-budget            1\ntotal                  1\n"
                                 << false;
    QTest::newRow("engine-died") << "engine-died" << "null" << "engine-died            1\ntotal                  1\n"
                                 << false;
    QTest::newRow("stopped") << "stopped" << "null" << "stopped                1\ntotal                  1\n" << false;
    QTest::newRow("not-reached") << "not-reached" << "null" << "not-reached            1\ntotal                  1\n"
                                 << false;
}

void tst_ReportSummary::rowOfEachOutcome()
{
    QFETCH(QString, outcome);
    QFETCH(QString, reason);
    QFETCH(QString, table);
    QFETCH(bool, ifAllConverted);

    ReportSummary summary;
    QVERIFY(sum(summary, QStringLiteral(R"({"path":"a.doc","key":"a.doc","outcome":"%1","reason":%2,"output":null})" "\n")
                             .arg(outcome, reason)
                             .toUtf8()));
    QCOMPARE(summary.table(), table);
    QCOMPARE(summary.allConverted(), ifAllConverted);
    QCOMPARE(summary.warnings(), QStringList());
}

// The rows keep the table's order whatever order the records come in; the
// counts are right-aligned under the total, the widest of them.
void tst_ReportSummary::rowsInTheirOrderUnderTheTotal()
{
    QByteArray report;
    const auto add = [&report](int document, const char *outcome, const char *reason) {
        report += QStringLiteral(R"({"path":"%1.doc","outcome":"%2","reason":%3})" "\n")
                      .arg(document)
                      .arg(QLatin1String(outcome), QLatin1String(reason))
                      .toUtf8();
    };
    add(1, "not-reached", "null");
    add(2, "stopped", "null");
    add(3, "engine-died", "null");
    add(4, "over-budget", "null");
    add(5, "timed-out", "null");
    add(6, "failed", "null");
    add(7, "skipped", "\"name-refused\"");
    add(8, "skipped", "\"same-type\"");
    add(9, "skipped", "\"missing\"");
    add(10, "skipped", "\"done\"");
    add(11, "rescued", "null");
    for (int document = 12; document < 22; ++document)
        add(document, "converted", "null");

    ReportSummary summary;
    QVERIFY(sum(summary, report));
    QCOMPARE(summary.table(), QStringLiteral("converted              10\n"
                                             "rescued                 1\n"
                                             "skipped: done           1\n"
                                             "skipped: missing        1\n"
                                             "skipped: same-type      1\n"
                                             "skipped: name-refused   1\n"
                                             "failed                  1\n"
                                             "timed-out               1\n"
                                             "over-budget             1\n"
                                             "engine-died             1\n"
                                             "stopped                 1\n"
                                             "not-reached             1\n"
                                             "total                  21\n"));
    QCOMPARE(summary.documents(), 21);
}

void tst_ReportSummary::lineOfNoKnownRecord_data()
{
    QTest::addColumn<QByteArray>("line");
    // A later program's outcome is not guessed at: its document is not
    // counted, and the sum cannot say that all were converted.
    QTest::newRow("an outcome of no known kind") << QByteArray(R"({"path":"b.doc","outcome":"exploded","reason":null})");
    QTest::newRow("a skip for no known reason")
        << QByteArray(R"({"path":"b.doc","outcome":"skipped","reason":"later"})");
    QTest::newRow("a record without its path") << QByteArray(R"({"key":"b.doc","outcome":"converted","reason":null})");
}

void tst_ReportSummary::lineOfNoKnownRecord()
{
    QFETCH(QByteArray, line);

    ReportSummary summary;
    QVERIFY(sum(summary, R"({"path":"a.doc","outcome":"converted","reason":null})" "\n" + line + '\n'));
    QCOMPARE(summary.warnings(), QStringList{m_dir->filePath(QStringLiteral("报告.jsonl")) + QStringLiteral(" 第 2 行不是报告记录，已跳过")});
    QCOMPARE(summary.table(), QStringLiteral("converted              1\ntotal                  1\n"));
    QVERIFY(!summary.allConverted());
}

void tst_ReportSummary::refusesWhatIsNoReport_data()
{
    QTest::addColumn<bool>("ifFolder");
    QTest::newRow("no such file") << false;
    // Read as an empty report, it would sum to nothing, all converted.
    QTest::newRow("a folder") << true;
}

void tst_ReportSummary::refusesWhatIsNoReport()
{
    QFETCH(bool, ifFolder);

    const QString name = m_dir->filePath(QStringLiteral("报告.jsonl"));
    if (ifFolder)
        QVERIFY(QDir().mkdir(name));
    ReportSummary summary;
    const Result added = summary.add(name);
    QVERIFY(!added);
    const QString errorText = added.reason();
    const QString said = QStringLiteral("无法读取报告 ") + name + QStringLiteral("：");
    QVERIFY2(errorText.startsWith(said) && errorText.size() > said.size(), qPrintable(errorText));
    QCOMPARE(summary.documents(), 0);
}

QTEST_GUILESS_MAIN(tst_ReportSummary)
#include "tst_reportsummary.moc"
