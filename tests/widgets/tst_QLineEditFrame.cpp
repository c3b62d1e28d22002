/*
 * Tests a titled line edit frame that keeps its text in a settings file and the history of its
 * entries in a second file. The text is stored when an edit is finished, the history when the
 * frame is destroyed, so many tests put frames in a block and check the files after it. init()
 * makes a fresh temporary folder the working folder and cleanup() returns to the old one, which
 * keeps the relative paths of one test away from the next.
 */
#include "widgets/LineEditWithHistory.h"
#include "widgets/QLineEditFrame.h"
#include "TestFiles.h"
#include "StoreTestSupport.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace StoreTestSupport;
using TestFiles::readAll;
using TestFiles::writeFile;

// The frame's history file is relative to the working folder, so each test
// runs in a fresh one.
class tst_QLineEditFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartWarnsAndWritesNothing();
    void finishedEditIsShownByNextFrame();
    void destructionSavesHistory();
    void framesShareTheHistoryFile();
    void equalTitlesLastExitDecides();

private:
    // The pointer belongs to the frame and is null if the frame has no such child.
    static LineEditWithHistory *fieldOf(QLineEditFrame &frame) { return frame.findChild<LineEditWithHistory *>(); }
    static void confirm(QLineEditFrame &frame, const QString &text);
    QString historyFile() const { return QStringLiteral("config/QLineEditFrame/LineEditWithHistory.ini"); }

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_oldCwd;
};

void tst_QLineEditFrame::initTestCase()
{
    QVERIFY(captureLog());
    // Remembered before the first init() moves away from it.
    m_oldCwd = QDir::currentPath();
}

void tst_QLineEditFrame::init()
{
    m_tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/框 XXXXXX"));
    QVERIFY(m_tmp->isValid());
    QVERIFY(QDir::setCurrent(m_tmp->path()));
    takeLog();
}

void tst_QLineEditFrame::cleanup()
{
    // Leave the folder before deleting it: Windows does not remove a folder that is a process's
    // working folder.
    QDir::setCurrent(m_oldCwd);
    m_tmp.reset();
}

void tst_QLineEditFrame::confirm(QLineEditFrame &frame, const QString &text)
{
    LineEditWithHistory *field = fieldOf(frame);
    field->setText(text);
    // setText() alone does not finish an edit. The Return key does, and with it the text is stored
    // and enters the history.
    QTest::keyClick(field, Qt::Key_Return);
}

void tst_QLineEditFrame::firstStartWarnsAndWritesNothing()
{
    {
        QLineEditFrame frame(nullptr, QStringLiteral("服务器"), QStringLiteral("cfg"));
        QCOMPARE(frame.findChild<QLabel *>()->text(), QStringLiteral("服务器"));
        QVERIFY(fieldOf(frame)->text().isEmpty());
        const QString log = takeLog();
        QVERIFY2(log.contains(QStringLiteral("[WARNING]")) && log.contains(QStringLiteral("读取路径失败:服务器")),
                 qPrintable(log));
    }
    // The frame has been destroyed by now, so this also covers its destructor: with nothing
    // entered, neither settings nor history may be written.
    QVERIFY(!QFileInfo::exists(QStringLiteral("cfg")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("config")));
}

void tst_QLineEditFrame::finishedEditIsShownByNextFrame()
{
    {
        QLineEditFrame frame(nullptr, QStringLiteral("host"), QStringLiteral("cfg"));
        confirm(frame, QStringLiteral("10.0.0.1 100%"));
    }
    // A percent sign is doubled in the file and comes back single: "100%" is stored as "100%%" and
    // the next frame shows "100%" again.
    QCOMPARE(readAll(QStringLiteral("cfg/QLineEditFrame.ini")), QByteArray("[host]\r\nname=10.0.0.1 100%%\r\n\r\n"));
    // The trailing backslash makes no difference; the frame finds the same file as with "cfg".
    QLineEditFrame next(nullptr, QStringLiteral("host"), QStringLiteral("cfg\\"));
    QCOMPARE(fieldOf(next)->text(), QStringLiteral("10.0.0.1 100%"));
    // Restoring the text adds nothing to the history.
    QCOMPARE(fieldOf(next)->history(), QStringList{QStringLiteral("10.0.0.1 100%")});

    // Another folder is another settings file.
    QLineEditFrame elsewhere(nullptr, QStringLiteral("host"), QStringLiteral("other"));
    QVERIFY(fieldOf(elsewhere)->text().isEmpty());
}

void tst_QLineEditFrame::destructionSavesHistory()
{
    auto *frame = new QLineEditFrame(nullptr, QStringLiteral("t"));
    confirm(*frame, QStringLiteral("one"));
    confirm(*frame, QStringLiteral("two"));
    // Two finished edits have not produced the file yet, so the history is held in memory until
    // the frame goes.
    QVERIFY(!QFileInfo::exists(historyFile()));
    delete frame;
    // Entries are numbered from 0 with the oldest first.
    QCOMPARE(readAll(historyFile()), QByteArray("[t]\r\n0=one\r\n1=two\r\n\r\n"));
}

void tst_QLineEditFrame::framesShareTheHistoryFile()
{
    {
        QLineEditFrame a(nullptr, QStringLiteral("A"));
        QLineEditFrame b(nullptr, QStringLiteral("B"));
        confirm(a, QStringLiteral("a1"));
        confirm(b, QStringLiteral("b1"));
    }
    // Local objects are destroyed in reverse order, so b writes its section first and a adds its
    // own after it without losing the other.
    QCOMPARE(readAll(historyFile()), QByteArray("[B]\r\n0=b1\r\n\r\n[A]\r\n0=a1\r\n\r\n"));
}

void tst_QLineEditFrame::equalTitlesLastExitDecides()
{
    {
        auto first = std::make_unique<QLineEditFrame>(nullptr, QStringLiteral("T"));
        auto second = std::make_unique<QLineEditFrame>(nullptr, QStringLiteral("T"));
        auto unchanged = std::make_unique<QLineEditFrame>(nullptr, QStringLiteral("T"));
        confirm(*first, QStringLiteral("from first"));
        confirm(*second, QStringLiteral("from second"));
        // The order of destruction decides, not the order of typing: second writes "from second",
        // then first replaces the whole section with its own history, and the two are not merged.
        second.reset();
        first.reset();
        unchanged.reset(); // nothing changed: writes nothing
    }
    QCOMPARE(readAll(historyFile()), QByteArray("[T]\r\n0=from first\r\n\r\n"));
}

QTEST_MAIN(tst_QLineEditFrame)
#include "tst_QLineEditFrame.moc"
