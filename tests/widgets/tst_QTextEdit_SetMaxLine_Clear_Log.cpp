/*
 * Checks an editable text view that shows appended text and, while its saving switch is on, writes
 * the same text to a log file. init() gives every test a new temporary folder and takes out what
 * was logged before; view() then builds a view that saves to a named file below that folder. The
 * tests compare two things that may differ on purpose: what the view shows and which bytes the
 * file holds. Warnings are read back through takeLog(), which depends on captureLog() having
 * succeeded in initTestCase().
 */
#include "widgets/QTextEdit_SetMaxLine_Clear_Log.h"
#include "ContextMenuProbe.h"
#include "TestFiles.h"
#include "StoreTestSupport.h"

#include "public/FileSystemError.h"

#include <QDate>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace StoreTestSupport;
using TestFiles::readAll;
using TestFiles::writeFile;

class tst_QTextEdit_SetMaxLine_Clear_Log : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void logFileName_data();
    void logFileName();
    void entriesEndWithCarriageReturn();
    void switchStopsAndResumesSaving();
    void clearScreenKeepsTheFile();
    void paragraphLimit_data();
    void paragraphLimit();
    void returnIsASignalEnterIsAParagraph();
    void typedTextIsNotLogged();
    void mousePressIsAnnounced();
    void unwritableFileStillShowsAndWarnsOnce();
    void folderThatCannotBeMadeFailsConstruction();
    void menusAreReleased();

private:
    std::unique_ptr<QTextEdit_SetMaxLine_Clear_Log> view(const QString &name = QStringLiteral("run"));
    // Only the name of the log folder. No test creates it for the view in advance, except the one
    // that blocks the log file, so the view has to make it itself.
    QString folder() const { return m_tmp->filePath(QStringLiteral("日志")); }

    // Replaced before every test; assigning the new folder object deletes the previous one and its
    // files.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void tst_QTextEdit_SetMaxLine_Clear_Log::initTestCase()
{
    // A failure here makes QtTest skip all the tests, which is right because the warning checks
    // would have nothing to read.
    QVERIFY(captureLog());
}

void tst_QTextEdit_SetMaxLine_Clear_Log::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    takeLog();
}

std::unique_ptr<QTextEdit_SetMaxLine_Clear_Log> tst_QTextEdit_SetMaxLine_Clear_Log::view(const QString &name)
{
    // A limit of 100 with saving switched on from the start. Calling it twice in one test with the
    // same name gives two views on one file.
    auto edit = std::make_unique<QTextEdit_SetMaxLine_Clear_Log>(nullptr, 100, true, folder(), name);
    edit->show();
    return edit;
}

void tst_QTextEdit_SetMaxLine_Clear_Log::logFileName_data()
{
    const QDate today = QDate::currentDate();
    QTest::addColumn<QString>("subFolder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name") << "Logs" << "run" << "Logs/run.log";
    // A slash that already ends the folder is not doubled, and ".log" is added even to a name that
    // has an extension.
    QTest::newRow("name with extension") << "Logs/" << "a.txt" << "Logs/a.txt.log";
    // An empty name makes the view use the current day. The C locale fixes the form of the date,
    // so the expected name does not depend on the user's settings.
    QTest::newRow("date") << "a/b\\c\\" << ""
                          << QStringLiteral("a/b\\c\\%1.log").arg(QLocale::c().toString(today, "yyyy_MM_dd"));
}

void tst_QTextEdit_SetMaxLine_Clear_Log::logFileName()
{
    QFETCH(QString, subFolder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString base = m_tmp->path() + QLatin1Char('/');
    QTextEdit_SetMaxLine_Clear_Log edit(nullptr, 100, true, base + subFolder, name);
    QCOMPARE(edit.logFilePath(), base + expected);
    edit.newAppend(QStringLiteral("x"));
    // logFilePath() keeps the backslashes as they were given, but the file itself is found under
    // the path with forward slashes, so they are exchanged before reading.
    QCOMPARE(readAll(QString(base + expected).replace(QLatin1Char('\\'), QLatin1Char('/'))), QByteArray("x\r"));
}

void tst_QTextEdit_SetMaxLine_Clear_Log::entriesEndWithCarriageReturn()
{
    auto edit = view();
    edit->newAppend(QStringLiteral("a\nb"));
    // A line feed inside an entry is written as "\r\n" and the entry is closed by a lone "\r", so
    // "a\nb" takes five bytes: a, \r, \n, b, \r.
    QCOMPARE(readAll(edit->logFilePath()), QByteArray("a\r\nb\r"));
    edit->newAppend(QStringLiteral("中文"));
    // The file is in the system's local 8-bit encoding, so the expected bytes are made with
    // toLocal8Bit() and not written out as UTF-8.
    QCOMPARE(readAll(edit->logFilePath()), QByteArray("a\r\nb\r") + QStringLiteral("中文\r").toLocal8Bit());
    QCOMPARE(edit->toPlainText(), QStringLiteral("a\nb\n中文"));

    // A later view of the same name appends to the same file.
    auto later = view();
    later->newAppend(QStringLiteral("c"));
    // The "\r" before "c" is the end of the entry written by the first view, which shows that the
    // second view neither truncated the file nor added a separator of its own.
    QVERIFY(readAll(edit->logFilePath()).endsWith("\rc\r"));
}

void tst_QTextEdit_SetMaxLine_Clear_Log::switchStopsAndResumesSaving()
{
    auto edit = view();
    QMenu *menu = ContextMenuProbe::request(edit.get());
    QVERIFY(menu);
    QCOMPARE(ContextMenuProbe::texts(menu), (QStringList{"清屏", "取消保存日志"}));
    QVERIFY(ContextMenuProbe::choose(menu, QStringLiteral("取消保存日志")));
    QVERIFY(!edit->isSavingLog());
    edit->newAppend(QStringLiteral("shown only"));
    // The file does not exist even though the view was built with saving on: it appears only when
    // an entry is actually saved.
    QVERIFY(!QFileInfo::exists(edit->logFilePath()));

    // A new menu is requested because the entry's text depends on the switch: it offers to stop
    // saving while saving is on and to resume it otherwise.
    menu = ContextMenuProbe::request(edit.get());
    QVERIFY(menu);
    QCOMPARE(ContextMenuProbe::texts(menu), (QStringList{"清屏", "保存日志"}));
    QVERIFY(ContextMenuProbe::choose(menu, QStringLiteral("保存日志")));
    edit->newAppend(QStringLiteral("saved"));
    // Text shown while saving was off is not written afterwards, so the file holds only the later
    // entry while the view shows both.
    QCOMPARE(readAll(edit->logFilePath()), QByteArray("saved\r"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("shown only\nsaved"));

    QTextEdit_SetMaxLine_Clear_Log off(nullptr, 100, false, folder(), QStringLiteral("off"));
    QVERIFY(!off.isSavingLog());
    off.newAppend(QStringLiteral("x"));
    QVERIFY(!QFileInfo::exists(off.logFilePath()));
}

void tst_QTextEdit_SetMaxLine_Clear_Log::clearScreenKeepsTheFile()
{
    auto edit = view();
    edit->newAppend(QStringLiteral("one"));
    QVERIFY(ContextMenuProbe::choose(ContextMenuProbe::request(edit.get()), QStringLiteral("清屏")));
    QVERIFY(edit->toPlainText().isEmpty());
    QCOMPARE(readAll(edit->logFilePath()), QByteArray("one\r"));
}

void tst_QTextEdit_SetMaxLine_Clear_Log::paragraphLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("kept");
    QTest::newRow("default") << 100 << 100;
    QTest::newRow("zero: no limit") << 0 << 150;
    QTest::newRow("negative: no limit") << -1 << 150;
}

void tst_QTextEdit_SetMaxLine_Clear_Log::paragraphLimit()
{
    QFETCH(int, limit);
    QFETCH(int, kept);
    // The limit concerns the view alone. All 150 entries go to the file, and since each is one
    // line without a line feed, counting "\r" counts the entries.
    QTextEdit_SetMaxLine_Clear_Log edit(nullptr, limit, true, folder(), QStringLiteral("limit"));
    for (int i = 1; i <= 150; ++i)
        edit.newAppend(QString::number(i));
    const QStringList paragraphs = edit.toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(paragraphs.size(), kept);
    QCOMPARE(paragraphs.last(), QStringLiteral("150"));
    QCOMPARE(readAll(edit.logFilePath()).count('\r'), 150);
}

void tst_QTextEdit_SetMaxLine_Clear_Log::returnIsASignalEnterIsAParagraph()
{
    auto edit = view();
    QSignalSpy keys(edit.get(), &QTextEdit_SetMaxLine_Clear_Log::KeyPressSignal);
    edit->setFocus();
    QTest::keyClicks(edit.get(), QStringLiteral("ab"));
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QCOMPARE(keys.size(), 1);
    // Return is handed out as a signal and adds no paragraph, so the block count stays 1. The
    // keypad's Enter goes the other way: no second signal, but a second block.
    QCOMPARE(keys.at(0).at(0).toInt(), int(Qt::Key_Return));
    QCOMPARE(edit->document()->blockCount(), 1);
    QTest::keyClick(edit.get(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(keys.size(), 1);
    QCOMPARE(edit->document()->blockCount(), 2);
}

void tst_QTextEdit_SetMaxLine_Clear_Log::typedTextIsNotLogged()
{
    auto edit = view();
    edit->newAppend(QStringLiteral("logged"));
    edit->setFocus();
    QTest::keyClicks(edit.get(), QStringLiteral("typed"));
    QVERIFY(edit->toPlainText().contains(QStringLiteral("typed")));
    // Only newAppend writes to the file; keys typed into the view change the document without
    // passing through it.
    QCOMPARE(readAll(edit->logFilePath()), QByteArray("logged\r"));
}

void tst_QTextEdit_SetMaxLine_Clear_Log::mousePressIsAnnounced()
{
    auto edit = view();
    QSignalSpy presses(edit.get(), &QTextEdit_SetMaxLine_Clear_Log::MousePressSignal);
    edit->newAppend(QStringLiteral("abc"));
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QCOMPARE(presses.size(), 1);
    // The base handling still ran: the click moved the cursor to the start.
    QCOMPARE(edit->textCursor().position(), 0);
}

void tst_QTextEdit_SetMaxLine_Clear_Log::unwritableFileStillShowsAndWarnsOnce()
{
    // A folder in the place of the log file.
    QVERIFY(QDir().mkpath(folder() + QStringLiteral("/blocked.log")));
    // The folder made above occupies the log file's path, so opening it for writing fails although
    // the folder around it is fine.
    auto edit = view(QStringLiteral("blocked"));
    edit->newAppend(QStringLiteral("first"));
    edit->newAppend(QStringLiteral("second"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("first\nsecond"));
    const QString log = takeLog();
    // Two entries failed to be saved, but the warning may come only once, so that a long run does
    // not repeat it for every entry.
    QCOMPARE(log.count(QStringLiteral("[WARNING]")), 1);
    QVERIFY2(log.contains(QStringLiteral("blocked.log")), qPrintable(log));
}

void tst_QTextEdit_SetMaxLine_Clear_Log::folderThatCannotBeMadeFailsConstruction()
{
    // A plain file stands where a parent folder would be needed, so "file/sub" cannot be created
    // and the constructor has to throw.
    QVERIFY(writeFile(m_tmp->filePath(QStringLiteral("file")), "x"));
    QVERIFY_EXCEPTION_THROWN(QTextEdit_SetMaxLine_Clear_Log(nullptr, 100, true,
                                                            m_tmp->filePath(QStringLiteral("file/sub"))),
                             FileSystemError);
}

void tst_QTextEdit_SetMaxLine_Clear_Log::menusAreReleased()
{
    auto edit = view();
    const int children = edit->children().size();
    for (int i = 0; i < 20; ++i) {
        QMenu *menu = ContextMenuProbe::request(edit.get());
        QVERIFY(menu);
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(edit->children().size(), children);
    // The two actions belong to the view and are used again by each menu. After 20 menus there
    // must still be two, while the menus themselves are gone.
    QCOMPARE(edit->findChildren<QAction *>().size(), 2);
}

QTEST_MAIN(tst_QTextEdit_SetMaxLine_Clear_Log)
#include "tst_QTextEdit_SetMaxLine_Clear_Log.moc"
