#include "TestFiles.h"
#include "cli/ReportWriter.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The report's record of each outcome, byte for byte, and its appending:
// every record is in the file as soon as it is written, a cut last line
// costs only its own record, and a pipe or a device takes records without
// a word from Qt.
class tst_ReportWriter : public QObject
{
    Q_OBJECT

private slots:
    void recordOfEachOutcome_data();
    void recordOfEachOutcome();
    void appendsEachRecordAtOnce();
    void describesTheOutputFile_data();
    void describesTheOutputFile();
    void mendsACutLastLine_data();
    void mendsACutLastLine();
    void writesToDevicesQuietly();
};

void tst_ReportWriter::recordOfEachOutcome_data()
{
    QTest::addColumn<DocumentOutcome>("outcome");
    QTest::addColumn<QByteArray>("line");

    const auto with = [](DocumentOutcome outcome, int engine, const QString &message = QString()) {
        outcome.engine = engine;
        outcome.message = message;
        return outcome;
    };
    const QString output = QStringLiteral("报告/a.txt");
    DocumentOutcome timed(DocumentOutcome::Converted, output);
    timed.seconds = 1.25;
    QTest::newRow("converted") << with(timed, 2)
                               << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"converted","reason":null,"output":"报告/a.txt","outputSize":null,"outputTime":null,"seconds":1.250,"message":null,"engine":2,"fonts":[]})");
    DocumentOutcome substituted(DocumentOutcome::Converted, QStringLiteral("报告/a.pdf"));
    substituted.fonts = {{QStringLiteral("华文\"行楷\""), QStringLiteral("Noto Sans CJK SC")},
                         {QStringLiteral("Georgia"), QStringLiteral("DejaVu Serif")}};
    QTest::newRow("converted, fonts substituted")
        << with(substituted, 1)
        << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"converted","reason":null,"output":"报告/a.pdf","outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":1,"fonts":[{"font":"华文\"行楷\"","substitute":"Noto Sans CJK SC"},{"font":"Georgia","substitute":"DejaVu Serif"}]})");
    QTest::newRow("rescued") << with(DocumentOutcome(DocumentOutcome::Rescued, output), 1)
                             << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"rescued","reason":null,"output":"报告/a.txt","outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":1,"fonts":[]})");
    QTest::newRow("skipped: missing") << DocumentOutcome::skipped(DocumentOutcome::Missing)
                                      << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"skipped","reason":"missing","output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":null,"fonts":[]})");
    DocumentOutcome sameType = DocumentOutcome::skipped(DocumentOutcome::SameType);
    sameType.message = QStringLiteral("类型相同");
    QTest::newRow("skipped: same type") << sameType
                                        << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"skipped","reason":"same-type","output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":"类型相同","engine":null,"fonts":[]})");
    // The export branch opened the document before the name was refused.
    DocumentOutcome refused = with(DocumentOutcome::skipped(DocumentOutcome::NameRefused), 1);
    refused.seconds = 0.5;
    QTest::newRow("skipped: name refused, pdf") << refused
                                                << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"skipped","reason":"name-refused","output":null,"outputSize":null,"outputTime":null,"seconds":0.500,"message":null,"engine":1,"fonts":[]})");
    // Quotes, backslashes and line breaks in a message stay inside its one line.
    QTest::newRow("failed") << with(DocumentOutcome(DocumentOutcome::Failed), 3, QStringLiteral("无法打开 \"C:\\a\"\n第二行"))
                            << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"failed","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":"无法打开 \"C:\\a\"\n第二行","engine":3,"fonts":[]})");
    QTest::newRow("timed out") << with(DocumentOutcome(DocumentOutcome::TimedOut), 1, QStringLiteral("转换超时"))
                               << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"timed-out","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":"转换超时","engine":1,"fonts":[]})");
    QTest::newRow("over budget") << with(DocumentOutcome(DocumentOutcome::OverBudget), 1, QStringLiteral("超出资源限制"))
                                 << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"over-budget","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":"超出资源限制","engine":1,"fonts":[]})");
    QTest::newRow("engine died") << with(DocumentOutcome(DocumentOutcome::EngineDied), 2, QStringLiteral("引擎退出"))
                                 << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"engine-died","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":"引擎退出","engine":2,"fonts":[]})");
    QTest::newRow("stopped") << with(DocumentOutcome(DocumentOutcome::Stopped), 1)
                             << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"stopped","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":1,"fonts":[]})");
    QTest::newRow("not reached") << DocumentOutcome(DocumentOutcome::NotReached)
                                 << QByteArray(R"({"path":"报告/a.doc","key":"a.doc","outcome":"not-reached","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":null,"fonts":[]})");
}

void tst_ReportWriter::recordOfEachOutcome()
{
    QFETCH(DocumentOutcome, outcome);
    QFETCH(QByteArray, line);

    QCOMPARE(ReportWriter::line(ReportWriter::record(QStringLiteral("报告/a.doc"), QStringLiteral("a.doc"), outcome)),
             line + '\n');
}

void tst_ReportWriter::appendsEachRecordAtOnce()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("报告.jsonl"));
    const QByteArray earlier("{\"path\":\"x.doc\",\"outcome\":\"failed\"}\n");
    QVERIFY(TestFiles::writeFile(fileName, earlier));

    ReportWriter writer(fileName);
    const Result opened = writer.open();
    QVERIFY2(opened, qPrintable(opened.reason()));
    const ReportWriter::Record first = ReportWriter::record(QStringLiteral("a b.doc"), QStringLiteral("子/a b.doc"),
                                                            DocumentOutcome::alreadyDone(QStringLiteral("a b.txt")));
    QVERIFY(writer.write(first));
    // In the file while the writer is still open: a run killed now keeps it.
    const QByteArray firstLine(R"({"path":"a b.doc","key":"子/a b.doc","outcome":"skipped","reason":"done","output":"a b.txt","outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":null,"fonts":[]})" "\n");
    QCOMPARE(TestFiles::readAll(fileName), earlier + firstLine);
    const ReportWriter::Record second = ReportWriter::record(QStringLiteral("c.doc"), QStringLiteral("c.doc"),
                                                             DocumentOutcome(DocumentOutcome::Stopped));
    QVERIFY(writer.write(second));
    const QByteArray secondLine(R"({"path":"c.doc","key":"c.doc","outcome":"stopped","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":null,"fonts":[]})" "\n");
    QCOMPARE(TestFiles::readAll(fileName), earlier + firstLine + secondLine);
}

void tst_ReportWriter::describesTheOutputFile_data()
{
    QTest::addColumn<bool>("ifDone");
    QTest::newRow("converted") << false;
    QTest::newRow("done before") << true;
}

void tst_ReportWriter::describesTheOutputFile()
{
    QFETCH(bool, ifDone);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("报告.txt"));
    QVERIFY(TestFiles::writeFile(output, QByteArray(1234, 'x')));
    // A time with milliseconds, far from now, so that a record of the
    // clock, or of seconds only, shows.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1600000000123), Qt::UTC);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    file.close();

    const ReportWriter::Record record = ifDone
        ? ReportWriter::record(QStringLiteral("报告.doc"), QStringLiteral("报告.doc"), DocumentOutcome::alreadyDone(output))
        : ReportWriter::record(QStringLiteral("报告.doc"), QStringLiteral("报告.doc"),
                               DocumentOutcome(DocumentOutcome::Converted, output));
    const QJsonObject line = QJsonDocument::fromJson(ReportWriter::line(record)).object();
    QCOMPARE(line.value(QStringLiteral("output")).toString(), output);
    QCOMPARE(line.value(QStringLiteral("outputSize")).toVariant().toLongLong(), Q_INT64_C(1234));
    QCOMPARE(line.value(QStringLiteral("outputTime")).toVariant().toLongLong(), Q_INT64_C(1600000000123));
    // Right after the output, as the record's fields are ordered.
    QVERIFY(ReportWriter::line(record).contains(",\"outputSize\":1234,\"outputTime\":1600000000123,\"seconds\":"));

    // An output gone by the time the record is written has neither.
    QVERIFY(QFile::remove(output));
    const ReportWriter::Record gone = ifDone
        ? ReportWriter::record(QStringLiteral("报告.doc"), QStringLiteral("报告.doc"), DocumentOutcome::alreadyDone(output))
        : ReportWriter::record(QStringLiteral("报告.doc"), QStringLiteral("报告.doc"),
                               DocumentOutcome(DocumentOutcome::Converted, output));
    QVERIFY(ReportWriter::line(gone).contains(",\"outputSize\":null,\"outputTime\":null,"));
}

void tst_ReportWriter::mendsACutLastLine_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("expectedBefore");

    const QByteArray whole("{\"path\":\"x.doc\",\"outcome\":\"failed\"}\n");
    const QByteArray cut("{\"path\":\"/srv/a.docx\",\"outcome\":");
    QTest::newRow("new report") << QByteArray() << QByteArray();
    QTest::newRow("whole lines") << whole << whole;
    // The disk filled while a record was written: the cut record is lost,
    // the next one is whole on a line of its own.
    QTest::newRow("a cut last line") << whole + cut << whole + cut + '\n';
    QTest::newRow("only a cut line") << cut << cut + '\n';
}

void tst_ReportWriter::mendsACutLastLine()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, expectedBefore);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("报告.jsonl"));
    if (!earlier.isEmpty())
        QVERIFY(TestFiles::writeFile(fileName, earlier));

    ReportWriter writer(fileName);
    const Result opened = writer.open();
    QVERIFY2(opened, qPrintable(opened.reason()));
    const ReportWriter::Record record = ReportWriter::record(QStringLiteral("b.doc"), QStringLiteral("b.doc"),
                                                             DocumentOutcome(DocumentOutcome::Failed));
    QVERIFY(writer.write(record));
    QCOMPARE(TestFiles::readAll(fileName),
             expectedBefore + R"({"path":"b.doc","key":"b.doc","outcome":"failed","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":null,"fonts":[]})" "\n");
}

#ifdef Q_OS_UNIX
namespace {

QStringList qtMessages;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    qtMessages << text;
}

} // namespace
#endif

void tst_ReportWriter::writesToDevicesQuietly()
{
#ifndef Q_OS_UNIX
    QSKIP("Named pipes and /dev/null are Unix's");
#else
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("报告.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The reader first, so that the writer's open does not wait for one.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);

    const ReportWriter::Record record = ReportWriter::record(QStringLiteral("a.doc"), QStringLiteral("a.doc"),
                                                             DocumentOutcome(DocumentOutcome::Stopped));
    qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    Result written = Result::ok();
    for (const QString &device : {fifo, QStringLiteral("/dev/null")}) {
        ReportWriter writer(device);
        if (written)
            written = writer.open();
        if (written)
            written = writer.write(record);
    }
    qInstallMessageHandler(previous);
    QVERIFY2(written, qPrintable(written.reason()));
    QVERIFY2(qtMessages.isEmpty(), qPrintable(qtMessages.join(QLatin1Char('\n'))));

    QByteArray received(4096, '\0');
    const ssize_t count = ::read(reader, received.data(), size_t(received.size()));
    ::close(reader);
    QCOMPARE(received.left(int(count)),
             QByteArray(R"({"path":"a.doc","key":"a.doc","outcome":"stopped","reason":null,"output":null,"outputSize":null,"outputTime":null,"seconds":null,"message":null,"engine":null,"fonts":[]})" "\n"));
#endif
}

QTEST_GUILESS_MAIN(tst_ReportWriter)
#include "tst_reportwriter.moc"
