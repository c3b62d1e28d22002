/*
 * Checks how a LogTab panel takes in what is printed to std::cout and std::cerr and what the
 * logger records, and how it sorts this into its tabs and log files. initTestCase() puts string
 * streams under the two standard streams and then builds the shared panel on top of them, so text
 * in m_out or m_err is text that got past the capture. init() resets level, views and string
 * streams before each test and each data row. The tests write through the logger or the streams
 * and read the entries back with shown(). QtTest runs the slots in the order of declaration, and
 * the last two rely on it: one ends the capture, the other destroys the panel.
 */
#include "LogViewProbe.h"
#include "TestFiles.h"
#include "public/Logger.h"
#include "widgets/LogTab.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QThread>

#include <iostream>
#include <sstream>
#include <string>

// Parent window for the panels, a plain QWidget except for its class name: Q_OBJECT makes the
// meta-object report this name, where without the macro it would report QWidget.
class TarvelFormat : public QWidget
{
    Q_OBJECT
};

namespace {

// The order counts: mid(0, 3) is used below to mean every tab but DEBUG. The names also serve as
// level words and, in lower case, as log file names.
const QStringList Tabs{QStringLiteral("INFO"), QStringLiteral("WARNING"), QStringLiteral("ERROR"), QStringLiteral("DEBUG")};

// A record as the logger formats it, then what the tab adds: the blank and
// colour of Info's wrapping.
QString recordPattern(const QString &level, const QString &msg, const QString &color = QString())
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the message would
    // stay as it is. The message is escaped because it is literal text, not part of the
    // expression.
    QString pattern = QStringLiteral("^\\[%1\\]\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] %2")
                          .arg(level, QRegularExpression::escape(msg));
    // Without a colour the pattern ends right after the message, so an entry that carries markup
    // in a tab other than INFO fails to match.
    if (!color.isEmpty())
        pattern += QStringLiteral(" \\|") + color;
    return pattern + QLatin1Char('$');
}

// Expected file contents are built in the locale's encoding, because the comparisons are made on
// raw bytes.
QByteArray local(const QString &text)
{
    return QTextCodec::codecForLocale()->fromUnicode(text);
}

using TestFiles::readAll;

} // namespace

// One capturing panel for the whole process, as in the program: the logger
// is configured once, by it, with the threshold 20. Before that, std::cout
// and std::cerr are pointed at string streams, which are therefore the
// streams "the process started with".
class tst_LogTabCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loggerRecordsAreRouted_data();
    void loggerRecordsAreRouted();
    void printedValuesAreSeparateDebugEntries();
    void routingByLevelWord_data();
    void routingByLevelWord();
    void workerTextArrivesInOrder();
    void logFileFailureInsideARecordIsReportedOutside();
    void secondPanelTakesStreamsButNotLogger();
    void exitRestoresStreamsButKeepsLogger();
    void loggerIsHandedBackWhenItsPanelGoes();

private:
    // The tab name in lower case gives the file, for example INFO gives info.log inside m_logDir.
    QString logFile(const QString &tab) const { return m_logDir + QLatin1Char('/') + tab.toLower() + QStringLiteral(".log"); }
    // What reached the stream under the capture. Empty means that the panel took everything and
    // echoed nothing.
    QString outText() const { return QString::fromStdString(m_out.str()); }
    QString errText() const { return QString::fromStdString(m_err.str()); }

    // Both streams are declared before m_window, so they are destroyed after it and a panel can
    // still hand their buffers back.
    std::stringstream m_out;
    std::stringstream m_err;
    // The buffers that std::cout and std::cerr had before the test; cleanupTestCase() puts them
    // back, since the string streams die with this object.
    std::streambuf *m_oldOut = nullptr;
    std::streambuf *m_oldErr = nullptr;
    QTemporaryDir m_dir;
    QString m_logDir;
    // Owns the panel too, through the parent-child relation: resetting the window deletes the
    // panel.
    QScopedPointer<TarvelFormat> m_window;
    // Not owned here. It has to be set to null when the window is reset, as it would dangle
    // otherwise.
    LogTab *m_panel = nullptr;
};

void tst_LogTabCapture::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // This must come before the panel is built. The panel gives back the buffers it found, and
    // exitRestoresStreamsButKeepsLogger() expects those to be the string streams.
    m_oldOut = std::cout.rdbuf(m_out.rdbuf());
    m_oldErr = std::cerr.rdbuf(m_err.rdbuf());
    // A logger configured earlier would stay with whoever configured it, and the panel would get
    // the printed text but no records.
    QVERIFY(!logger.isConfigured());

    m_logDir = m_dir.filePath(QStringLiteral("日志"));
    m_window.reset(new TarvelFormat);
    m_panel = new LogTab(m_window.data(), 500, m_dir.filePath(QStringLiteral("配置")), true, m_logDir);
    QVERIFY(logger.isConfigured());
    // The streams must now have other buffers than the ones set above, which shows that the
    // constructor itself starts the capture.
    QVERIFY(std::cout.rdbuf() != m_out.rdbuf());
    QVERIFY(std::cerr.rdbuf() != m_err.rdbuf());
}

void tst_LogTabCapture::cleanupTestCase()
{
    // The window goes first, while the string streams still exist, and the original buffers are
    // put back after it. When the last test has run, the window is already gone and this reset
    // does nothing.
    m_window.reset();
    std::cout.rdbuf(m_oldOut);
    std::cerr.rdbuf(m_oldErr);
}

void tst_LogTabCapture::init()
{
    // The tests leave the level at 10 or 40, and the panel outlives them, so each one starts again
    // from 20.
    m_panel->setLogLevel(20);
    // The log files have to go as well as the views: the row "warning with panel at 40" expects no
    // file at all, although the rows before it have written info.log, warning.log and error.log.
    m_panel->clearAll(true, true, true, true);
    // Emptied after the panel was cleared, so nothing printed up to here counts for the next test.
    // str() changes the contents and keeps the buffer object, so the pointers held by the capture
    // stay valid.
    m_out.str(std::string());
    m_err.str(std::string());
}

void tst_LogTabCapture::loggerRecordsAreRouted_data()
{
    // A row gives the panel's level, the level of the record, the tabs that must show it and the
    // colour it has in INFO. An empty tab list means that the record appears nowhere.
    QTest::addColumn<int>("panelLevel");
    QTest::addColumn<int>("recordLevel");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("infoColor");

    QTest::newRow("debug") << 20 << int(Logger::DEBUG) << QStringList() << QString();
    // The logger's threshold stays at its first value, 20.
    QTest::newRow("debug with panel at 10") << 10 << int(Logger::DEBUG) << QStringList() << QString();
    // An info record has one tab; the warning and error rows name two, as INFO also collects the
    // higher levels and tells them apart by colour.
    QTest::newRow("info") << 20 << int(Logger::INFO) << QStringList{QStringLiteral("INFO")} << QStringLiteral("#ffffff");
    QTest::newRow("warning") << 20 << int(Logger::WARNING)
                             << QStringList{QStringLiteral("WARNING"), QStringLiteral("INFO")} << QStringLiteral("#9999ff");
    QTest::newRow("error") << 20 << int(Logger::ERROR)
                           << QStringList{QStringLiteral("ERROR"), QStringLiteral("INFO")} << QStringLiteral("#ff0000");
    // The panel's level filters after the logger's threshold: a warning passes the logger's 20, as
    // the row "warning" shows, but not the panel's 40.
    QTest::newRow("warning with panel at 40") << 40 << int(Logger::WARNING) << QStringList() << QString();
}

void tst_LogTabCapture::loggerRecordsAreRouted()
{
    QFETCH(int, panelLevel);
    QFETCH(int, recordLevel);
    QFETCH(QStringList, tabs);
    QFETCH(QString, infoColor);

    m_panel->setLogLevel(panelLevel);
    const QString level = Logger::levelName(recordLevel);
    logger.log(recordLevel, QStringLiteral("记录 1"));

    // Exactly one entry per tab that shows the record: the line end that
    // follows it is ignored.
    for (const QString &tab : Tabs) {
        const QStringList entries = shown(*m_panel, tab);
        if (!tabs.contains(tab)) {
            QVERIFY2(entries.isEmpty(), qPrintable(tab));
            // A tab that shows nothing must not leave an empty file behind either.
            QVERIFY(!QFile::exists(logFile(tab)));
            continue;
        }
        QCOMPARE(entries.size(), 1);
        // Colour is expected in INFO alone. A warning, for example, reads "... |#9999ff" there and
        // has no suffix in the WARNING tab.
        const QString color = tab == QLatin1String("INFO") ? infoColor : QString();
        QVERIFY2(QRegularExpression(recordPattern(level, QStringLiteral("记录 1"), color)).match(entries.first()).hasMatch(),
                 qPrintable(entries.first()));
        // Files get the record as received, without the colour markup.
        QString line = entries.first();
        // The suffix is nine characters long: a blank, the bar, the hash sign and six digits.
        // Cutting it from the INFO entry leaves the record as its file should hold it.
        if (!color.isEmpty())
            line.chop(QStringLiteral(" |#rrggbb").size());
        // Comparing the whole file proves that there is one record in it, ended by a single
        // carriage return.
        QCOMPARE(readAll(logFile(tab)), local(line + QLatin1Char('\r')));
    }
    QCOMPARE(outText() + errText(), QString());
}

void tst_LogTabCapture::printedValuesAreSeparateDebugEntries()
{
    // At level 20 nothing of this is shown, because printed text without a level word counts as
    // DEBUG.
    std::cout << "词" << ' ' << 42 << std::endl;
    QCOMPARE(shown(*m_panel, QStringLiteral("DEBUG")), QStringList());

    m_panel->setLogLevel(10);
    // Each << is a write of its own. The blank and the line end are white space and give no entry,
    // so this line yields two entries, "词" and "42", and the next one a third.
    std::cout << "词" << ' ' << 42 << std::endl;
    std::cerr << "错误" << std::endl;
    QCOMPARE(shown(*m_panel, QStringLiteral("DEBUG")),
             (QStringList{QStringLiteral("词"), QStringLiteral("42"), QStringLiteral("错误")}));
    for (const QString &tab : Tabs.mid(0, 3))
        QVERIFY(shown(*m_panel, tab).isEmpty());
    // Printed values go to the file bare, with no stamp or level, each followed by a carriage
    // return.
    QCOMPARE(readAll(logFile(QStringLiteral("DEBUG"))), local(QStringLiteral("词\r42\r错误\r")));
    QCOMPARE(outText() + errText(), QString());
}

void tst_LogTabCapture::routingByLevelWord_data()
{
    // The text is followed by the entries expected in the four tabs, in the order INFO, WARNING,
    // ERROR, DEBUG.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("info");
    QTest::addColumn<QStringList>("warning");
    QTest::addColumn<QStringList>("error");
    QTest::addColumn<QStringList>("debug");

    const QStringList none;
    QTest::newRow("empty") << QString() << none << none << none << none;
    // U+3000 is the ideographic space, so white space is meant in the Unicode sense and not just
    // as blanks, tabs and line ends.
    QTest::newRow("white space only") << QStringLiteral(" \n\t\u3000") << none << none << none << none;
    QTest::newRow("no bracket") << QStringLiteral("printed") << none << none << none << QStringList{QStringLiteral("printed")};
    // The bracket has to be the very first character. With a blank before it the text is ordinary
    // output, and the blank is kept in the entry.
    QTest::newRow("blank before bracket")
        << QStringLiteral(" [ERROR] x") << none << none << none << QStringList{QStringLiteral(" [ERROR] x")};
    QTest::newRow("debug word") << QStringLiteral("[DEBUG] d") << none << none << none << QStringList{QStringLiteral("[DEBUG] d")};
    QTest::newRow("info word") << QStringLiteral("[INFO] i") << QStringList{QStringLiteral("[INFO] i |#ffffff")} << none << none << none;
    QTest::newRow("warning word") << QStringLiteral("[WARNING] w")
        << QStringList{QStringLiteral("[WARNING] w |#9999ff")} << QStringList{QStringLiteral("[WARNING] w")} << none << none;
    QTest::newRow("error word") << QStringLiteral("[ERROR] e")
        << QStringList{QStringLiteral("[ERROR] e |#ff0000")} << none << QStringList{QStringLiteral("[ERROR] e")} << none;
    // With no closing bracket the word is what remains without the two end characters: "[ERROR!"
    // gives "ERROR", so the text is routed as an error. The entry itself still shows the whole
    // text.
    QTest::newRow("no closing bracket: first and last character dropped")
        << QStringLiteral("[ERROR!") << QStringList{QStringLiteral("[ERROR! |#ff0000")} << none
        << QStringList{QStringLiteral("[ERROR!")} << none;
    // The comparison is case-sensitive. A bracketed word that is not one of the known levels goes
    // to INFO in white, not to DEBUG.
    QTest::newRow("lower-case word is some other word")
        << QStringLiteral("[error] e") << QStringList{QStringLiteral("[error] e |#ffffff")} << none << none << none;
    QTest::newRow("empty word") << QStringLiteral("[] x") << QStringList{QStringLiteral("[] x |#ffffff")} << none << none << none;
    // Nothing is left for a word here, which is handled like an unknown one.
    QTest::newRow("bracket alone") << QStringLiteral("[") << QStringList{QStringLiteral("[ |#ffffff")} << none << none << none;
    // One write of several lines is one call, routed by its beginning; the
    // plain view shows its lines as paragraphs, the wrapped one as blanks.
    QTest::newRow("several lines") << QStringLiteral("[ERROR] a\nb")
        << QStringList{QStringLiteral("[ERROR] a b |#ff0000")} << none
        << QStringList{QStringLiteral("[ERROR] a"), QStringLiteral("b")} << none;
}

void tst_LogTabCapture::routingByLevelWord()
{
    QFETCH(QString, text);
    QFETCH(QStringList, info);
    QFETCH(QStringList, warning);
    QFETCH(QStringList, error);
    QFETCH(QStringList, debug);

    // With the level at 20 the DEBUG column would be empty for every row.
    m_panel->setLogLevel(10);
    // First the slot is called directly, which tests the routing without the stream capture.
    m_panel->onUpdateText(text);

    QCOMPARE(shown(*m_panel, QStringLiteral("INFO")), info);
    QCOMPARE(shown(*m_panel, QStringLiteral("WARNING")), warning);
    QCOMPARE(shown(*m_panel, QStringLiteral("ERROR")), error);
    QCOMPARE(shown(*m_panel, QStringLiteral("DEBUG")), debug);

    // Printed, the same text takes the same way.
    m_panel->clearAll();
    // A std::string is written in one piece, so the capture passes it on as one call and the level
    // word at its beginning counts for all of it.
    std::cout << text.toStdString();
    QCOMPARE(shown(*m_panel, QStringLiteral("INFO")), info);
    QCOMPARE(shown(*m_panel, QStringLiteral("DEBUG")), debug);
}

void tst_LogTabCapture::workerTextArrivesInOrder()
{
    // Being constexpr, it can be used in the lambda without a capture.
    constexpr int Count = 400;
    m_panel->setLogLevel(10);
    QScopedPointer<QThread> worker(QThread::create([] {
        for (int i = 0; i < Count; ++i) {
            // A record and a print alternate, so both ways into the panel are busy at the same
            // time from a thread that is not the panel's.
            logger.info(QStringLiteral("第%1").arg(i));
            // Joined before printing to make one write. Printing "p" and the number separately
            // would give two entries per round and 800 in the end.
            std::cout << ("p" + std::to_string(i));
        }
    }));
    worker->start();
    // The macro keeps this thread's event loop running while it waits, so text passed over from
    // the worker can be delivered. Waiting for the prints is enough: the print is the last step of
    // a round, so with 400 of them shown in order, the records before them have arrived too.
    QTRY_COMPARE_WITH_TIMEOUT(shown(*m_panel, QStringLiteral("DEBUG")).size(), Count, 30000);
    // The thread must have finished before the scoped pointer deletes it, as destroying a running
    // QThread aborts the program.
    QVERIFY(worker->wait(30000));

    const QStringList info = shown(*m_panel, QStringLiteral("INFO"));
    const QStringList debug = shown(*m_panel, QStringLiteral("DEBUG"));
    QCOMPARE(info.size(), Count);
    // Entry i has to carry number i in both tabs, which rules out loss, doubling and reordering
    // together.
    for (int i = 0; i < Count; ++i) {
        QVERIFY2(QRegularExpression(recordPattern(QStringLiteral("INFO"), QStringLiteral("第%1").arg(i), QStringLiteral("#ffffff")))
                     .match(info.at(i)).hasMatch(), qPrintable(info.at(i)));
        QCOMPARE(debug.at(i), QStringLiteral("p%1").arg(i));
    }
}

void tst_LogTabCapture::logFileFailureInsideARecordIsReportedOutside()
{
    // A folder where info.log should be: every append to it fails. The
    // records are written on this thread, so the panel handles them inside
    // the logger's write; a report through the logger would never return.
    QVERIFY(QDir().mkpath(logFile(QStringLiteral("INFO"))));
    logger.info(QStringLiteral("一"));
    logger.error(QStringLiteral("二"));
    // The name must be free again, or info.log could not be written in the tests that follow.
    QVERIFY(QDir(logFile(QStringLiteral("INFO"))).removeRecursively());

    const QStringList info = shown(*m_panel, QStringLiteral("INFO"));
    // The views do not depend on the files: INFO shows the info record and its copy of the error,
    // although neither could be appended.
    QCOMPARE(info.size(), 2);
    QCOMPARE(shown(*m_panel, QStringLiteral("ERROR")).size(), 1);
    QVERIFY(shown(*m_panel, QStringLiteral("WARNING")).isEmpty());
    const QStringList reports = errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two appends to info.log failed, yet one report is expected and not one per record.
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(QStringLiteral("日志文件[%1]写入失败：").arg(logFile(QStringLiteral("INFO")))),
             qPrintable(reports.first()));
    // The report belongs on the original std::cerr; nothing of it may turn up on std::cout.
    QCOMPARE(outText(), QString());
}

void tst_LogTabCapture::secondPanelTakesStreamsButNotLogger()
{
    // The first panel must be able to show DEBUG text, or its empty DEBUG view below would prove
    // nothing about who got the print.
    m_panel->setLogLevel(10);
    QWidget otherParent;
    auto *second = new LogTab(&otherParent, 500, m_dir.filePath(QStringLiteral("配置")), true, QString(), false,
                              false, 10);
    std::cout << "印";
    logger.warning(QStringLiteral("警告"));
    // The newer panel has the streams, while the record stays with the panel that configured the
    // logger.
    QCOMPARE(shown(*second, QStringLiteral("DEBUG")), QStringList{QStringLiteral("印")});
    QVERIFY(shown(*second, QStringLiteral("WARNING")).isEmpty());
    QVERIFY(shown(*m_panel, QStringLiteral("DEBUG")).isEmpty());
    QCOMPARE(shown(*m_panel, QStringLiteral("WARNING")).size(), 1);

    // Gone with its panel, the capture gives the streams back rather than
    // swallowing what is printed afterwards.
    delete second;
    std::cout << "after";
    // The text lands in the string stream, not in the first panel: the capture goes back to the
    // streams from the start and not to the panel that held them before.
    QCOMPARE(outText(), QStringLiteral("after"));
    QVERIFY(shown(*m_panel, QStringLiteral("DEBUG")).isEmpty());

    // The first panel has to take the streams again by itself. Without this call the next test
    // would find them already restored and its checks of exit() would pass for nothing.
    m_panel->printRedirect();
    std::cout << "again";
    QCOMPARE(shown(*m_panel, QStringLiteral("DEBUG")), QStringList{QStringLiteral("again")});
}

// Last: the panel no longer captures afterwards.
void tst_LogTabCapture::exitRestoresStreamsButKeepsLogger()
{
    m_panel->setLogLevel(10);
    m_panel->exit();
    QCOMPARE(std::cout.rdbuf(), m_out.rdbuf());
    QCOMPARE(std::cerr.rdbuf(), m_err.rdbuf());

    std::cout << "printed" << std::endl;
    std::cerr << "[ERROR] direct" << std::endl;
    // exit() lets go of the streams but not of the logger, so this record still reaches the
    // WARNING tab.
    logger.warning(QStringLiteral("logged"));

    // The line end is part of the text now. Under the capture it was ignored.
    QCOMPARE(outText(), QStringLiteral("printed\n"));
    QCOMPARE(errText(), QStringLiteral("[ERROR] direct\n"));
    QVERIFY(shown(*m_panel, QStringLiteral("DEBUG")).isEmpty());
    // Had std::cerr still been captured, the level word would have sent "[ERROR] direct" here.
    QVERIFY(shown(*m_panel, QStringLiteral("ERROR")).isEmpty());
    const QStringList warnings = shown(*m_panel, QStringLiteral("WARNING"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY(QRegularExpression(recordPattern(QStringLiteral("WARNING"), QStringLiteral("logged"))).match(warnings.first()).hasMatch());
}

// Last: it destroys the panel. Records must not go on into the capture of a
// panel that is gone; a later capturing panel takes them over.
void tst_LogTabCapture::loggerIsHandedBackWhenItsPanelGoes()
{
    // No test can follow this one, since init() uses m_panel without checking it for null.
    m_window.reset();
    m_panel = nullptr;
    QVERIFY(!logger.isConfigured());
    logger.info(QStringLiteral("dropped as before any configuration"));
    // A logger without configuration drops the info record and writes the error to std::cerr as
    // the bare message, with no level or stamp.
    logger.error(QStringLiteral("lost before"));
    QCOMPARE(errText(), QStringLiteral("lost before\n"));

    TarvelFormat window;
    auto *later = new LogTab(&window, 500, m_dir.filePath(QStringLiteral("配置")), true);
    QVERIFY(logger.isConfigured());
    logger.error(QStringLiteral("taken"));
    const QStringList errors = shown(*later, QStringLiteral("ERROR"));
    QCOMPARE(errors.size(), 1);
    QVERIFY(QRegularExpression(recordPattern(QStringLiteral("ERROR"), QStringLiteral("taken"))).match(errors.first()).hasMatch());

    // A panel that captured while the configuring one lived takes the
    // logger when that one goes, rather than getting its records bare.
    TarvelFormat otherWindow;
    // The logger is still held by the panel before it, so this one gets the streams alone for now.
    auto *third = new LogTab(&otherWindow, 500, m_dir.filePath(QStringLiteral("配置")), true);
    // Deleting a child directly is allowed although the window owns it: a QObject takes itself off
    // its parent's list, so the window does not delete it again.
    delete later;
    logger.error(QStringLiteral("taken by the third"));
    const QStringList thirdErrors = shown(*third, QStringLiteral("ERROR"));
    QCOMPARE(thirdErrors.size(), 1);
    QVERIFY2(QRegularExpression(recordPattern(QStringLiteral("ERROR"), QStringLiteral("taken by the third")))
                 .match(thirdErrors.first()).hasMatch(),
             qPrintable(thirdErrors.first()));
    // Gives the streams back before the windows go out of scope.
    third->exit();
}

// Creates the QApplication that widgets need and runs the slots. The .moc file is included below
// because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(tst_LogTabCapture)
#include "tst_LogTabCapture.moc"
