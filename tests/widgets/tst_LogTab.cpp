#include "LogViewProbe.h"
#include "public/Logger.h"
#include "widgets/LogTab.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <iostream>
#include <sstream>

// The main window's class name, which names the panel's settings section.
class TarvelFormat : public QWidget
{
    Q_OBJECT
};

namespace {

// Log files are written in the system's 8-bit encoding, unlike the settings file, which is UTF-8,
// so expected log text has to pass through here.
QByteArray local(const QString &text)
{
    return QTextCodec::codecForLocale()->fromUnicode(text);
}

// The order is the expected tab order, which levelFilter_data() also slices by position. In lower
// case the names are those of the log files, such as "info.log".
const QStringList Tabs{QStringLiteral("INFO"), QStringLiteral("WARNING"), QStringLiteral("ERROR"), QStringLiteral("DEBUG")};

} // namespace

// Panels without capture: the level methods, the views, the log files and
// the settings. Capture and routing have their own test.
class tst_LogTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void setLogLevelConfiguresLoggerWithoutCapture();
    void tabsInOrderWithTheirLimit_data();
    void tabsInOrderWithTheirLimit();
    void burstInOneTurnKeepsOrderColoursAndLimit_data();
    void burstInOneTurnKeepsOrderColoursAndLimit();
    void levelFilter_data();
    void levelFilter();
    void infoColourAndMarkup_data();
    void infoColourAndMarkup();
    void timeStampComesFirst();
    void logFileEntriesEndWithCarriageReturn();
    void logFolderIsCreatedWithParents();
    void clearOperations();
    void clearLogAtStart();
    void logFileFailureIsReportedOnce();
    void firstStartWritesDefaultsInOrder();
    void settingsOverrideArguments();
    void unreadableValueKeepsArgument();

private:
    // The defaults give a panel that shows INFO and above, without time stamps or log files.
    // Redirection is not offered, as makePanel() always passes false for it.
    LogTab *makePanel(int maxLogLine = 500, const QString &logDir = QString(), bool ifClearLogAtStart = false,
                      bool ifAddTime = false, int logLevel = 20,
                      const QString &configFolder = QStringLiteral("配置"));
    QString settingsFile(const QString &configFolder = QStringLiteral("配置")) const
    {
        return m_dir->filePath(configFolder + QStringLiteral("/LogTab.ini"));
    }

    // Declared before m_window so that it is destroyed after it: the window deletes its panels
    // while their folder still exists.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<TarvelFormat> m_window;
    std::stringstream m_stderr;
    // A member and not a local variable, because the logger goes on using this buffer after the
    // test that hands it over has ended.
    std::stringstream m_loggerSink;
    std::streambuf *m_oldStderr = nullptr;
};

void tst_LogTab::initTestCase()
{
    // Kept until cleanupTestCase(). The original buffer must be back before m_stderr is destroyed,
    // or std::cerr would write to a dead object.
    m_oldStderr = std::cerr.rdbuf(m_stderr.rdbuf());
}

void tst_LogTab::cleanupTestCase()
{
    std::cerr.rdbuf(m_oldStderr);
}

void tst_LogTab::init()
{
    // Replacing the window first deletes the panels of the previous row, which are its children;
    // only then does the next line remove the folder they worked in.
    m_window.reset(new TarvelFormat);
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Empties the text collected so far, so that a test counts only its own reports.
    m_stderr.str(std::string());
}

LogTab *tst_LogTab::makePanel(int maxLogLine, const QString &logDir, bool ifClearLogAtStart, bool ifAddTime,
                              int logLevel, const QString &configFolder)
{
    // The window is both owner and source of the section name: the panel is deleted with it and
    // stores its settings under [TarvelFormat].
    return new LogTab(m_window.data(), maxLogLine, m_dir->filePath(configFolder), false, logDir,
                      ifClearLogAtStart, ifAddTime, logLevel);
}

void tst_LogTab::tabsInOrderWithTheirLimit_data()
{
    QTest::addColumn<int>("maxLogLine");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("kept");

    QTest::newRow("limit 3") << 3 << 5 << 3;
    // 600 messages exceed the 500 that makePanel() uses by default, so the row would also fail if
    // 0 were taken to mean that limit.
    QTest::newRow("limit 0 keeps all") << 0 << 600 << 600;
    QTest::newRow("negative limit keeps all") << -1 << 5 << 5;
}

void tst_LogTab::tabsInOrderWithTheirLimit()
{
    QFETCH(int, maxLogLine);
    QFETCH(int, messages);
    QFETCH(int, kept);

    // Level 10 lets Debug through, so all four views can be filled.
    LogTab *panel = makePanel(maxLogLine, QString(), false, false, 10);
    QStringList tabs;
    for (int i = 0; i < panel->count(); ++i)
        tabs << panel->tabText(i);
    QCOMPARE(tabs, Tabs);
    QCOMPARE(panel->currentIndex(), 0);

    // Each view gets the same numbers and must keep its own last ones; a limit counted across the
    // views would leave fewer in each.
    for (int i = 1; i <= messages; ++i) {
        const QString msg = QString::number(i);
        panel->Info(msg);
        panel->Warning(msg);
        panel->Error(msg);
        panel->Debug(msg);
    }
    QStringList expected;
    // The oldest entries go first: with 5 messages and 3 kept the loop starts at 5 - 3 + 1 = 3 and
    // expects 3, 4, 5.
    for (int i = messages - kept + 1; i <= messages; ++i)
        expected << QString::number(i);
    for (const QString &tab : Tabs)
        QCOMPARE(shown(*panel, tab), expected);
}

// 1,200 lines in one turn, as a document that timed out releases the lines
// held behind it: the INFO tab ends with the last 500 in order, red where
// they were red, whether the turn ends or the panel is flushed before the
// read; the ERROR tab and the log file have every line of theirs.
void tst_LogTab::burstInOneTurnKeepsOrderColoursAndLimit_data()
{
    QTest::addColumn<bool>("flushed");
    QTest::newRow("flushed before the read") << true;
    QTest::newRow("the turn ends") << false;
}

void tst_LogTab::burstInOneTurnKeepsOrderColoursAndLimit()
{
    QFETCH(bool, flushed);

    const QString logDir = m_dir->filePath(QStringLiteral("日志"));
    LogTab *panel = makePanel(500, logDir);
    QStringList info;
    QStringList errors;
    QString infoFile;
    for (int i = 1; i <= 1200; ++i) {
        const QString line = QStringLiteral("第%1行").arg(i);
        infoFile += line + QLatin1Char('\r');
        if (i % 7) {
            panel->Info(line);
            info << line;
            continue;
        }
        panel->Info(line, QStringLiteral("#FF0000"));
        panel->Error(line);
        info << line + QStringLiteral(" |#ff0000");
        errors << line;
    }
    QVERIFY(!shownNow(*panel, QStringLiteral("INFO")).contains(info.last()));

    if (flushed)
        panel->flush();
    else
        QCoreApplication::processEvents();
    QCOMPARE(shownNow(*panel, QStringLiteral("INFO")), info.mid(700));
    QCOMPARE(shownNow(*panel, QStringLiteral("ERROR")), errors);
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/info.log")), local(infoFile));
}

void tst_LogTab::levelFilter_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("showing");

    // A message passes if its own level is at least the threshold: Debug counts as 10, Info as 20,
    // Warning as 30 and Error as 40. That is why 30 leaves the two tabs from index 1 on, and 41
    // leaves none.
    QTest::newRow("10") << 10 << Tabs;
    QTest::newRow("20 drops debug") << 20 << QStringList(Tabs.mid(0, 3));
    QTest::newRow("30 drops info") << 30 << QStringList(Tabs.mid(1, 2));
    QTest::newRow("40 only error") << 40 << QStringList{QStringLiteral("ERROR")};
    QTest::newRow("above 40 nothing") << 41 << QStringList();
}

void tst_LogTab::levelFilter()
{
    QFETCH(int, level);
    QFETCH(QStringList, showing);

    const QString logDir = m_dir->filePath(QStringLiteral("日志"));
    LogTab *panel = makePanel(500, logDir, false, false, level);
    panel->Info(QStringLiteral("m"));
    panel->Warning(QStringLiteral("m"));
    panel->Error(QStringLiteral("m"));
    panel->Debug(QStringLiteral("m"));

    for (const QString &tab : Tabs) {
        const bool shows = showing.contains(tab);
        QCOMPARE(shown(*panel, tab), shows ? QStringList{QStringLiteral("m")} : QStringList());
        // The filter works ahead of both outputs. A log file comes into being with the first
        // message that passes, so a dropped level leaves no file, not even an empty one.
        QCOMPARE(QFile::exists(logDir + QLatin1Char('/') + tab.toLower() + QStringLiteral(".log")), shows);
    }

    // The filter follows setLogLevel at once.
    panel->clearAll();
    // From here Debug must pass in every row, whatever threshold the panel was built with. The
    // views were emptied before, since the row for 10 already shows an "m" there.
    panel->setLogLevel(10);
    panel->Debug(QStringLiteral("d"));
    QCOMPARE(shown(*panel, QStringLiteral("DEBUG")), QStringList{QStringLiteral("d")});
}

void tst_LogTab::infoColourAndMarkup_data()
{
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<bool>("bold");

    QTest::newRow("no colour: unchanged") << QStringLiteral("白 text") << QString() << QStringLiteral("白 text") << false;
    // shown() adds the colour behind a "|". The blank before it belongs to the displayed text, and
    // the colour comes back in lower case although it was given in upper case.
    QTest::newRow("colour: wrapped with a trailing blank")
        << QStringLiteral("红 text") << QStringLiteral("#FF0000") << QStringLiteral("红 text |#ff0000") << false;
    QTest::newRow("markup is rich text") << QStringLiteral("<b>粗</b>") << QString() << QStringLiteral("粗") << true;
}

void tst_LogTab::infoColourAndMarkup()
{
    QFETCH(QString, msg);
    QFETCH(QString, color);
    QFETCH(QString, shows);
    QFETCH(bool, bold);

    const QString logDir = m_dir->filePath(QStringLiteral("日志"));
    LogTab *panel = makePanel(500, logDir);
    panel->Info(msg, color);

    QCOMPARE(shown(*panel, QStringLiteral("INFO")), QStringList{shows});
    // Goes to the first text fragment of the first paragraph in the INFO view, since shown()
    // returns plain text and cannot tell whether the b tag took effect.
    const auto *view = qobject_cast<QTextEditCanClear *>(panel->widget(0));
    QCOMPARE(view->document()->begin().begin().fragment().charFormat().fontWeight() == QFont::Bold, bold);
    // The log file has the message as given, never the colour markup.
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/info.log")), local(msg + QLatin1Char('\r')));
}

void tst_LogTab::timeStampComesFirst()
{
    const QString logDir = m_dir->filePath(QStringLiteral("日志"));
    LogTab *panel = makePanel(500, logDir, false, true, 20);
    // The stamp has whole seconds only, so it may lie up to 999 ms before the real moment. A
    // message at 5.8 s is stamped 5 s, which is earlier than an unshifted start of 5.7 s but not
    // earlier than 4.7 s.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    panel->Warning(QStringLiteral("消息"));
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList entries = shown(*panel, QStringLiteral("WARNING"));
    QCOMPARE(entries.size(), 1);
    // Anchored at both ends, so nothing may stand before the stamp or after the message.
    const QRegularExpression form(QStringLiteral("^\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\] 消息$"));
    const QRegularExpressionMatch match = form.match(entries.first());
    QVERIFY2(match.hasMatch(), qPrintable(entries.first()));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(stamp >= before && stamp <= after);
    // The file must hold the very stamp that the view shows, so the expected text is taken from
    // the view and not formatted again.
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/warning.log")), local(entries.first() + QLatin1Char('\r')));
}

void tst_LogTab::logFileEntriesEndWithCarriageReturn()
{
    const QString logDir = m_dir->filePath(QStringLiteral("日志"));
    LogTab *panel = makePanel(500, logDir, false, false, 10);
    panel->Error(QStringLiteral("第一"));
    panel->Error(QStringLiteral("two\nlines"));
    panel->Error(QStringLiteral("end"));
    // A lone carriage return ends an entry, while a line feed inside a message is stored as a
    // carriage return and line feed. So "two\nlines" adds "two\r\nlines\r", and counting lone
    // returns still finds the ends of the entries.
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/error.log")), local(QStringLiteral("第一\rtwo\r\nlines\rend\r")));

    // Appended to, not replaced, by a later panel on the same folder.
    delete panel;
    panel = makePanel(500, logDir, false, false, 10);
    panel->Error(QStringLiteral("again"));
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/error.log")), local(QStringLiteral("第一\rtwo\r\nlines\rend\ragain\r")));
}

void tst_LogTab::logFolderIsCreatedWithParents()
{
    // Joined with "/" as given; the backslash is a separator to the file system.
    const QString logDir = m_dir->filePath(QStringLiteral("上\\下"));
    LogTab *panel = makePanel(500, logDir);
    // Checked before any message is sent: the constructor itself creates the folder, including the
    // missing parent.
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("上/下"))).isDir());
    panel->Info(QStringLiteral("x"));
    QCOMPARE(TestFiles::readAll(m_dir->filePath(QStringLiteral("上/下/info.log"))), QByteArray("x\r"));
}

void tst_LogTab::clearOperations()
{
    const QString logDir = m_dir->filePath(QStringLiteral("日志"));
    LogTab *panel = makePanel(500, logDir, false, false, 10);
    auto fill = [panel] {
        panel->Info(QStringLiteral("i"));
        panel->Warning(QStringLiteral("w"));
        panel->Error(QStringLiteral("e"));
        panel->Debug(QStringLiteral("d"));
    };
    // Lists the tabs whose log file exists, in the order of Tabs, so that results compare directly
    // with a list.
    auto files = [&] {
        QStringList present;
        for (const QString &tab : Tabs) {
            if (QFile::exists(logDir + QLatin1Char('/') + tab.toLower() + QStringLiteral(".log")))
                present << tab;
        }
        return present;
    };

    fill();
    panel->clearAll();
    for (const QString &tab : Tabs)
        QVERIFY(shown(*panel, tab).isEmpty());
    // Without flags clearAll() empties the views but leaves all four files in place.
    QCOMPARE(files(), Tabs);

    fill();
    // With true, the view and its file go together, while the other three levels keep both.
    panel->clearWarning(true);
    QCOMPARE(shown(*panel, QStringLiteral("WARNING")), QStringList());
    QCOMPARE(shown(*panel, QStringLiteral("INFO")), QStringList{QStringLiteral("i")});
    QCOMPARE(files(), (QStringList{QStringLiteral("INFO"), QStringLiteral("ERROR"), QStringLiteral("DEBUG")}));

    // INFO, ERROR and DEBUG still have files here. The first and fourth flags are set and only
    // DEBUG remains, so those two stand for INFO and ERROR: the flags do not follow the tab order,
    // in which DEBUG is fourth.
    panel->clearAll(true, false, false, true);
    QCOMPARE(files(), QStringList{QStringLiteral("DEBUG")});
    panel->clearDebug(true);
    panel->clearDebug(true);   // deleting a missing file does nothing
    QCOMPARE(files(), QStringList());
    // init() emptied this buffer, so an empty text proves that the second clearDebug(true)
    // reported no failure.
    QCOMPARE(QString::fromStdString(m_stderr.str()), QString());

    // Without a log folder a true flag has nothing to delete.
    LogTab *plain = makePanel(500, QString(), false, false, 10, QStringLiteral("其他"));
    // The panel has a settings folder of its own, because values stored by the first panel would
    // override the arguments given here.
    plain->Info(QStringLiteral("i"));
    plain->clearAll(true, true, true, true);
    QCOMPARE(shown(*plain, QStringLiteral("INFO")), QStringList());
}

void tst_LogTab::clearLogAtStart()
{
    const QString logDir = m_dir->filePath(QStringLiteral("日志"));
    QVERIFY(QDir().mkpath(logDir));
    // One old entry per level, so that kept, extended and removed files can be told apart.
    for (const QString &tab : Tabs) {
        QFile file(logDir + QLatin1Char('/') + tab.toLower() + QStringLiteral(".log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\r");
    }
    LogTab *keeping = makePanel(500, logDir, false);
    keeping->Info(QStringLiteral("new"));
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/info.log")), QByteArray("old\rnew\r"));

    // Its own settings: the first panel has written "ifClearLogAtStart=False".
    LogTab *clearing = makePanel(500, logDir, true, false, 20, QStringLiteral("其他"));
    // No message has been sent to this panel yet, so the removal happens in the constructor, and
    // for all four levels, not just the one used next.
    for (const QString &tab : Tabs)
        QVERIFY(!QFile::exists(logDir + QLatin1Char('/') + tab.toLower() + QStringLiteral(".log")));
    clearing->Info(QStringLiteral("fresh"));
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/info.log")), QByteArray("fresh\r"));
}

void tst_LogTab::logFileFailureIsReportedOnce()
{
    const QString logDir = m_dir->filePath(QStringLiteral("日志"));
    // A folder where info.log should be: the file cannot be opened.
    QVERIFY(QDir().mkpath(logDir + QStringLiteral("/info.log")));
    // The panel must still be built although one of its files can never be opened.
    LogTab *panel = makePanel(500, logDir);

    // Two failing writes to the same file must give one report, and the warning after them must
    // still reach its own file.
    panel->Info(QStringLiteral("one"));
    panel->Info(QStringLiteral("two"));
    panel->Warning(QStringLiteral("fine"));

    // A failed write does not cost the view its entry: both messages are shown.
    QCOMPARE(shown(*panel, QStringLiteral("INFO")), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/warning.log")), QByteArray("fine\r"));
    // Each report is one line on std::cerr, so the non-empty lines are the number of reports.
    const QStringList reports = QString::fromStdString(m_stderr.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(reports.size(), 1);
    // Only the start is compared, because the reason after the colon is not fixed by this test.
    QVERIFY2(reports.first().startsWith(QStringLiteral("日志文件[%1/info.log]写入失败：").arg(logDir)),
             qPrintable(reports.first()));
}

void tst_LogTab::firstStartWritesDefaultsInOrder()
{
    // The returned pointer may be dropped, as the window owns the panel. The arguments differ from
    // makePanel()'s defaults so that the file is seen to record what was passed: 300, 30 and True.
    // The colours are not arguments here and appear with the panel's own values.
    makePanel(300, QString(), false, true, 30);
    // The empty logDir is never written.
    QCOMPARE(TestFiles::readAll(settingsFile()), QByteArray("[TarvelFormat]\r\n"
                                                 "maxLogLine=300\r\n"
                                                 "ifRedirect=False\r\n"
                                                 "ifClearLogAtStart=False\r\n"
                                                 "logLevel=30\r\n"
                                                 "ifAddTime=True\r\n"
                                                 "colorInfo=#FFFFFF\r\n"
                                                 "colorWarning=#9999FF\r\n"
                                                 "colorError=#FF0000\r\n"
                                                 "\r\n"));
}

void tst_LogTab::settingsOverrideArguments()
{
    const QString logDir = m_dir->filePath(QStringLiteral("设置的日志"));
    QVERIFY(QDir().mkpath(logDir));
    // An empty file is enough, since the check below is only whether it still exists. It is closed
    // again so that the panel can delete it on Windows.
    QFile old(logDir + QStringLiteral("/error.log"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();

    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("配置"))));
    // Every value that is also an argument contradicts the one passed below: 2 against 500, false
    // against true, 40 against 10, and a folder against none. The spellings "false", "TRUE" and
    // "True" show that case does not matter for switches.
    const QByteArray settings = QStringLiteral("[TarvelFormat]\r\n"
                                               "maxLogLine=2\r\n"
                                               "ifRedirect=false\r\n"
                                               "ifClearLogAtStart=TRUE\r\n"
                                               "logLevel=40\r\n"
                                               "ifAddTime=True\r\n"
                                               "logDir=%1\r\n"
                                               "colorInfo=#000000\r\n"
                                               "colorWarning=#000001\r\n"
                                               "colorError=#000002\r\n\r\n").arg(logDir).toUtf8();
    {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }

    // Remembered before the panel exists, because a panel that redirects would exchange this
    // buffer.
    std::streambuf *out = std::cout.rdbuf();
    // Built directly, since makePanel() cannot pass true for redirection, which the file has to
    // overrule here.
    LogTab *panel = new LogTab(m_window.data(), 500, m_dir->filePath(QStringLiteral("配置")), true, QString(),
                               false, false, 10);
    QCOMPARE(std::cout.rdbuf(), out);   // ifRedirect from the file
    QVERIFY(!QFile::exists(logDir + QStringLiteral("/error.log")));   // cleared at start

    panel->Warning(QStringLiteral("dropped at 40"));
    for (const char *text : {"a", "b", "c"})
        panel->Error(QString::fromLatin1(text));
    const QStringList errors = shown(*panel, QStringLiteral("ERROR"));
    // The limit of 2 drops a and keeps b and c, each with a time stamp in front as the file
    // demands.
    QCOMPARE(errors.size(), 2);
    QVERIFY(errors.at(0).startsWith(QLatin1Char('[')) && errors.at(0).endsWith(QStringLiteral("] b")));
    QVERIFY(shown(*panel, QStringLiteral("WARNING")).isEmpty());
    // The limit applies to the view only: all three errors are in the log file, one carriage
    // return each.
    QCOMPARE(TestFiles::readAll(logDir + QStringLiteral("/error.log")).count('\r'), 3);
    // Nothing was missing, so nothing was written back.
    QCOMPARE(TestFiles::readAll(settingsFile()), settings);
}

void tst_LogTab::unreadableValueKeepsArgument()
{
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("配置"))));
    {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[LogTab]\r\nmaxLogLine=abc\r\nlogLevel=10\r\n");
    }
    // Without a parent the section is named after the panel itself.
    QScopedPointer<LogTab> panel(new LogTab(nullptr, 3, m_dir->filePath(QStringLiteral("配置")), false));
    // "abc" is no number, so the limit stays at the argument 3 and a falls out of a, b, c, d. The
    // readable logLevel=10 beside it still counts and lets Debug through.
    for (const char *text : {"a", "b", "c", "d"})
        panel->Debug(QString::fromLatin1(text));
    QCOMPARE(shown(*panel, QStringLiteral("DEBUG")),
             (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // The unreadable value is left as it was and not replaced by the 3 in use. Missing keys are
    // added behind the existing ones, which is why logLevel stands before ifRedirect here, unlike
    // in a newly written file.
    QCOMPARE(TestFiles::readAll(settingsFile()), QByteArray("[LogTab]\r\n"
                                                 "maxLogLine=abc\r\n"
                                                 "logLevel=10\r\n"
                                                 "ifRedirect=False\r\n"
                                                 "ifClearLogAtStart=False\r\n"
                                                 "ifAddTime=False\r\n"
                                                 "colorInfo=#FFFFFF\r\n"
                                                 "colorWarning=#9999FF\r\n"
                                                 "colorError=#FF0000\r\n"
                                                 "\r\n"));
}

// First: it configures the process's logger for good, before any other
// test's setLogLevel can.
void tst_LogTab::setLogLevelConfiguresLoggerWithoutCapture()
{
    // Guards the order of the tests: were the logger already configured, the buffer handed over
    // below would have no effect.
    QVERIFY(!logger.isConfigured());
    LogTab *panel = makePanel();
    // std::cerr points to m_loggerSink only while setLogLevel() runs. The later message must land
    // there and not in m_stderr, which shows that the logger kept the destination it found during
    // that call.
    std::streambuf *before = std::cerr.rdbuf(m_loggerSink.rdbuf());
    panel->setLogLevel(10);
    std::cerr.rdbuf(before);
    QVERIFY(logger.isConfigured());

    // The destination is std::cerr as it was then, not a panel, and stays so;
    // later calls change neither it nor the threshold.
    panel->setLogLevel(40);
    // Passes although the panel is at 40 by now, because the logger's own threshold is still the
    // 10 from the first call.
    logger.debug(QStringLiteral("调试"));
    QCOMPARE(m_stderr.str(), std::string());
    // The 19 characters are the length of a stamp such as "yyyy-MM-dd HH:mm:ss". Unlike entries in
    // the log files, this line ends with a line feed.
    QVERIFY(QRegularExpression(QStringLiteral("^\\[DEBUG\\]\\[[-0-9 :]{19}\\] 调试\n$"))
                .match(QString::fromStdString(m_loggerSink.str())).hasMatch());
    for (const QString &tab : Tabs)
        QVERIFY(shown(*panel, tab).isEmpty());
}

// Creates the QApplication that the panels need and runs the slots; the .moc file after it holds
// the meta-object code for both classes defined above.
QTEST_MAIN(tst_LogTab)
#include "tst_LogTab.moc"
