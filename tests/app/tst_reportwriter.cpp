/*
 * Checks the JSON text that ReportWriter makes of a document's outcome, and how that text reaches
 * a file. The table-driven test sends each outcome through record() and line() and compares the
 * bytes with a literal. The other test works on a real file in a temporary folder: it puts an
 * earlier record there, opens the writer, and reads the file back after each write. The writer has
 * to be opened before anything is written.
 */
#include "TestFiles.h"
#include "app/ReportWriter.h"

#include <QTemporaryDir>
#include <QtTest>

// The report's record of each outcome, byte for byte, and its appending:
// every record is in the file as soon as it is written.
class tst_ReportWriter : public QObject
{
    Q_OBJECT

private slots:
    void recordOfEachOutcome_data();
    void recordOfEachOutcome();
    void appendsEachRecordAtOnce();
};

void tst_ReportWriter::recordOfEachOutcome_data()
{
    // Rows stream their values in the order the columns are added, and recordOfEachOutcome()
    // fetches them by these names. DocumentOutcome has to be known to Qt's meta-type system to be
    // a column.
    QTest::addColumn<DocumentOutcome>("outcome");
    QTest::addColumn<QByteArray>("line");

    // Works on a copy of the outcome, so a row can't change a value another row shares. Without a
    // message the outcome gets a null string, which the record must show as null and not as "".
    const auto with = [](DocumentOutcome outcome, int engine, const QString &message = QString()) {
        outcome.engine = engine;
        outcome.message = message;
        return outcome;
    };
    const QString output = QStringLiteral("报告/a.txt");
    DocumentOutcome timed(DocumentOutcome::Converted, output);
    // Seconds are written with three decimals, so 1.25 becomes 1.250. The rows that leave the time
    // at its default expect null.
    timed.seconds = 1.25;
    QTest::newRow("converted") << with(timed, 2)
                               << QByteArray(R"({"path":"报告/a.doc","outcome":"converted","reason":null,"output":"报告/a.txt","seconds":1.250,"message":null,"engine":2})");
    QTest::newRow("rescued") << with(DocumentOutcome(DocumentOutcome::Rescued, output), 1)
                             << QByteArray(R"({"path":"报告/a.doc","outcome":"rescued","reason":null,"output":"报告/a.txt","seconds":null,"message":null,"engine":1})");
    // Rows that don't go through the helper keep the default engine, and the record must then say
    // null instead of a number.
    QTest::newRow("skipped: missing") << DocumentOutcome::skipped(DocumentOutcome::Missing)
                                      << QByteArray(R"({"path":"报告/a.doc","outcome":"skipped","reason":"missing","output":null,"seconds":null,"message":null,"engine":null})");
    QTest::newRow("skipped: same type") << with(DocumentOutcome::skipped(DocumentOutcome::SameType), 1, QStringLiteral("类型相同"))
                                        << QByteArray(R"({"path":"报告/a.doc","outcome":"skipped","reason":"same-type","output":null,"seconds":null,"message":"类型相同","engine":1})");
    QTest::newRow("skipped: name refused") << with(DocumentOutcome::skipped(DocumentOutcome::NameRefused), 1)
                                           << QByteArray(R"({"path":"报告/a.doc","outcome":"skipped","reason":"name-refused","output":null,"seconds":null,"message":null,"engine":1})");
    // Quotes, backslashes and line breaks in a message stay inside its one line.
    QTest::newRow("failed") << with(DocumentOutcome(DocumentOutcome::Failed), 3, QStringLiteral("无法打开 \"C:\\a\"\n第二行"))
                            << QByteArray(R"({"path":"报告/a.doc","outcome":"failed","reason":null,"output":null,"seconds":null,"message":"无法打开 \"C:\\a\"\n第二行","engine":3})");
    QTest::newRow("timed out") << with(DocumentOutcome(DocumentOutcome::TimedOut), 1, QStringLiteral("转换超时"))
                               << QByteArray(R"({"path":"报告/a.doc","outcome":"timed-out","reason":null,"output":null,"seconds":null,"message":"转换超时","engine":1})");
    QTest::newRow("engine died") << with(DocumentOutcome(DocumentOutcome::EngineDied), 2, QStringLiteral("引擎退出"))
                                 << QByteArray(R"({"path":"报告/a.doc","outcome":"engine-died","reason":null,"output":null,"seconds":null,"message":"引擎退出","engine":2})");
    QTest::newRow("stopped") << with(DocumentOutcome(DocumentOutcome::Stopped), 1)
                             << QByteArray(R"({"path":"报告/a.doc","outcome":"stopped","reason":null,"output":null,"seconds":null,"message":null,"engine":1})");
    QTest::newRow("not reached") << DocumentOutcome(DocumentOutcome::NotReached)
                                 << QByteArray(R"({"path":"报告/a.doc","outcome":"not-reached","reason":null,"output":null,"seconds":null,"message":null,"engine":null})");
}

void tst_ReportWriter::recordOfEachOutcome()
{
    QFETCH(DocumentOutcome, outcome);
    QFETCH(QByteArray, line);

    // The rows hold the line without its end, so the newline is added here. Inside a raw literal
    // \n is two characters, which is just how JSON escapes a line break in a message.
    QCOMPARE(ReportWriter::line(ReportWriter::record(QStringLiteral("报告/a.doc"), outcome)), line + '\n');
}

void tst_ReportWriter::appendsEachRecordAtOnce()
{
    // Declared before the writer and so destroyed after it: the writer is gone by the time the
    // folder is removed.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("报告.jsonl"));
    // Stands for a record left by an earlier run. If open() emptied the file, these bytes would be
    // absent from both comparisons below.
    const QByteArray earlier("{\"path\":\"x.doc\",\"outcome\":\"failed\"}\n");
    QVERIFY(TestFiles::writeFile(fileName, earlier));

    ReportWriter writer(fileName);
    QString errorText;
    QVERIFY2(writer.open(&errorText), qPrintable(errorText));
    // done() takes the output's name directly instead of an outcome; its record is a skip with the
    // reason "done" and has no time and no engine.
    const ReportWriter::Record first = ReportWriter::done(QStringLiteral("a b.doc"), QStringLiteral("a b.txt"));
    QVERIFY(writer.write(first));
    // In the file while the writer is still open: a run killed now keeps it.
    const QByteArray firstLine(R"({"path":"a b.doc","outcome":"skipped","reason":"done","output":"a b.txt","seconds":null,"message":null,"engine":null})" "\n");
    QCOMPARE(TestFiles::readAll(fileName), earlier + firstLine);
    const ReportWriter::Record second = ReportWriter::record(QStringLiteral("c.doc"), DocumentOutcome(DocumentOutcome::Stopped));
    QVERIFY(writer.write(second));
    // The second record is compared with line() itself: its exact text is settled by the table
    // above, and what counts here is that it follows the first.
    QCOMPARE(TestFiles::readAll(fileName), earlier + firstLine + ReportWriter::line(second));
}

QTEST_GUILESS_MAIN(tst_ReportWriter)
#include "tst_reportwriter.moc"
