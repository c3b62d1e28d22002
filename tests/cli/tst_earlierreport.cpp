#include "TestFiles.h"
#include "cli/EarlierReport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// --skip-done's word from an earlier report, where the file system keeps
// no record of where a file came from.
class tst_EarlierReport : public QObject
{
    Q_OBJECT

private slots:
    void doneOnlyWhenTheOutputIsAsRecorded_data();
    void doneOnlyWhenTheOutputIsAsRecorded();
};

void tst_EarlierReport::doneOnlyWhenTheOutputIsAsRecorded_data()
{
    // The report's lines: "%key", "%output", "%size" and "%time" stand for
    // the document's key, its output's recorded path, size and time.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("ifOutputOlder");
    QTest::addColumn<QString>("done"); // the name found done; empty: none

    const QString converted = QStringLiteral(
        R"({"path":"/elsewhere/%key","key":"%key","outcome":"converted","reason":null,"output":"%output","outputSize":%size,"outputTime":%time})");
    QTest::newRow("converted, as recorded") << QStringList{converted} << false << "a.txt";
    QTest::newRow("other size") << QStringList{QString(converted).replace("%size", "%size1")} << false << "";
    QTest::newRow("other time") << QStringList{QString(converted).replace("%time", "%time1")} << false << "";
    QTest::newRow("older than the document") << QStringList{converted} << true << "";
    QTest::newRow("failed since")
        << QStringList{converted, R"({"path":"/elsewhere/%key","key":"%key","outcome":"failed","output":null})"}
        << false << "";
    QTest::newRow("found done before, as recorded")
        << QStringList{QString(converted).replace("\"converted\",\"reason\":null", "\"skipped\",\"reason\":\"done\"")}
        << false << "a.txt";
    QTest::newRow("skipped for another reason")
        << QStringList{QString(converted).replace("\"converted\",\"reason\":null", "\"skipped\",\"reason\":\"same-type\"")}
        << false << "";
    QTest::newRow("a report without sizes")
        << QStringList{R"({"path":"%key","outcome":"converted","reason":null,"output":"%output"})"} << false << "";
    QTest::newRow("another document's record")
        << QStringList{QString(converted).replace("\"key\":\"%key\"", "\"key\":\"b.docx\"")} << false << "";
    QTest::newRow("after a torn line") << QStringList{R"({"path":"x","outcome":)", converted} << false << "a.txt";
}

void tst_EarlierReport::doneOnlyWhenTheOutputIsAsRecorded()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, ifOutputOlder);
    QFETCH(QString, done);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString document = dir.filePath(QStringLiteral("a.docx"));
    const QString output = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(TestFiles::writeFile(document, "document"));
    QVERIFY(TestFiles::writeFile(output, "text"));
    QVERIFY(TestFiles::setModified(output, QDateTime::currentDateTimeUtc().addSecs(ifOutputOlder ? -3600 : 3600)));
    const QFileInfo written(output);
    QByteArray report;
    for (QString line : lines) {
        // The output was recorded under another mount point: only its file name
        // is the same.
        line.replace("%key", "sub/a.docx")
            .replace("%output", "/mnt/other/sub/a.txt")
            .replace("%size1", QString::number(written.size() + 1))
            .replace("%size", QString::number(written.size()))
            .replace("%time1", QString::number(written.lastModified().toMSecsSinceEpoch() + 1))
            .replace("%time", QString::number(written.lastModified().toMSecsSinceEpoch()));
        report += line.toUtf8() + '\n';
    }
    const QString reportFile = dir.filePath(QStringLiteral("report.jsonl"));
    QVERIFY(TestFiles::writeFile(reportFile, report));

    EarlierReport earlier;
    earlier.read(reportFile);
    const QStringList names{output, dir.filePath(QStringLiteral("a_new.txt"))};
    QCOMPARE(earlier.doneOutput(QStringLiteral("sub/a.docx"), document, names),
             done.isEmpty() ? QString() : dir.filePath(done));
}

QTEST_GUILESS_MAIN(tst_EarlierReport)
#include "tst_earlierreport.moc"
