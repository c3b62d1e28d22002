/*
 * Tests that the panel's menu entry for saving the log writes every entry it was given, in order,
 * to a file chosen in a scripted path dialog. Each test builds a LogTab under m_window, feeds it
 * entries, opens a tab's context menu through saveFrom, and then compares the file on disk, the
 * dialog requests recorded in m_user or the text from takeLog. init renews that shared state and
 * cleanup undoes it, so the tests do not depend on each other's order.
 */
#include "ContextMenuProbe.h"
#include "LogViewProbe.h"
#include "StoreTestSupport.h"
#include "TestFiles.h"

#include "public/Logger.h"
#include "widgets/LogTab.h"
#include "widgets/QTextEditCanClear.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace StoreTestSupport;

class TarvelFormat : public QWidget
{
    Q_OBJECT
};

// "保存日志…": every entry the panel has shown, whatever the views keep.
class tst_LogTabSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyEntryInOrder();
    void offeredInEveryTab();
    void cancelWritesNothing();
    void failedWriteIsAnErrorAndLosesNothing();

private:
    LogTab *makePanel(int maxLogLine);
    // Chooses "保存日志…" in the menu of `tab`, as a right click and a click would.
    bool saveFrom(LogTab *panel, int tab);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TarvelFormat> m_window;
    ScriptedDialog m_user;
};

void tst_LogTabSave::initTestCase()
{
    // A failure here stops the run before the first test, since the later checks on takeLog need
    // the capture in place.
    QVERIFY(captureLog());
}

void tst_LogTabSave::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/日志 tst-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_window = std::make_unique<TarvelFormat>();
    // A fresh script holds no answers, which cancelWritesNothing relies on: a dialog without an
    // answer counts as cancelled.
    m_user = ScriptedDialog();
    Public_ConfigOp::setPathDialog(m_user.function());
    takeLog();
}

void tst_LogTabSave::cleanup()
{
    Public_ConfigOp::setPathDialog(nullptr);
    // The panel is a child of the window and has its config path inside m_dir, so the window goes
    // first and the folder after it.
    m_window.reset();
    m_dir.reset();
}

LogTab *tst_LogTabSave::makePanel(int maxLogLine)
{
    auto *panel = new LogTab(m_window.get(), maxLogLine, m_dir->filePath(QStringLiteral("config")), false, QString(),
                             false, false, Logger::DEBUG);
    // The first start's notes about the settings it wrote.
    takeLog();
    return panel;
}

// Returns false when the tab does not hold a QTextEditCanClear, no menu opens or the entry cannot
// be chosen; it says nothing about whether the file was written.
bool tst_LogTabSave::saveFrom(LogTab *panel, int tab)
{
    auto *view = qobject_cast<QTextEditCanClear *>(panel->widget(tab));
    if (!view)
        return false;
    QMenu *menu = ContextMenuProbe::request(view);
    return menu && ContextMenuProbe::choose(menu, QStringLiteral("保存日志…"));
}

void tst_LogTabSave::everyEntryInOrder()
{
    LogTab *panel = makePanel(3);
    // With a limit of 3, INFO ends with 第5条, the logged warning and last, while the file must
    // still hold all five numbered entries. w, e and d went to other views, so they push nothing
    // out of INFO.
    for (int i = 1; i <= 5; ++i)
        panel->Info(QStringLiteral("第%1条").arg(i));
    panel->Warning(QStringLiteral("w"));
    panel->Error(QStringLiteral("e"));
    panel->Debug(QStringLiteral("d"));
    // A logged warning shows in WARNING and again in INFO; it is one entry.
    panel->onUpdateText(QStringLiteral("[WARNING][2024-05-01 10:00:00] 磁盘将满"));
    // Text without a level prefix is saved as DEBUG, and its second line is indented with a tab,
    // which sets it apart from a new entry.
    panel->onUpdateText(QStringLiteral("两行\n文本"));
    panel->Info(QStringLiteral("last"));
    QCOMPARE(shown(*panel, QStringLiteral("INFO")),
             (QStringList{QStringLiteral("第5条"), QStringLiteral("[WARNING][2024-05-01 10:00:00] 磁盘将满 |#9999ff"),
                          QStringLiteral("last")}));

    const QString target = m_dir->filePath(QStringLiteral("全部 日志.txt"));
    m_user.answers = QStringList{target};
    QVERIFY(saveFrom(panel, 0));

    QCOMPARE(m_user.requests.size(), 1);
    const PathDialogRequest &request = m_user.requests.first();
    QCOMPARE(request.mode, PathDialogRequest::SaveFile);
    QCOMPARE(request.filter, QStringLiteral("txt (*.txt);;All Files (*)"));
    // The home path is escaped because it may hold characters that mean something in a regular
    // expression; eight digits and six digits follow.
    const QRegularExpression defaultName(QStringLiteral("^%1/tarvel-log-\\d{8}-\\d{6}\\.txt$")
                                             .arg(QRegularExpression::escape(QDir::homePath())));
    QVERIFY2(defaultName.match(request.startPath).hasMatch(), qPrintable(request.startPath));

    QCOMPARE(QString::fromUtf8(TestFiles::readAll(target)),
             QStringLiteral("[INFO] 第1条\n"
                            "[INFO] 第2条\n"
                            "[INFO] 第3条\n"
                            "[INFO] 第4条\n"
                            "[INFO] 第5条\n"
                            "[WARNING] w\n"
                            "[ERROR] e\n"
                            "[DEBUG] d\n"
                            "[WARNING] [WARNING][2024-05-01 10:00:00] 磁盘将满\n"
                            "[DEBUG] 两行\n\t文本\n"
                            "[INFO] last\n"));
    QCOMPARE(takeLog(), QString());
}

void tst_LogTabSave::offeredInEveryTab()
{
    LogTab *panel = makePanel(10);
    panel->Error(QStringLiteral("e"));
    // Whichever tab's menu is used, the file holds the panel's entries and not just that view's
    // lines, so the result is the same each time.
    for (int tab = 0; tab < panel->count(); ++tab) {
        const QString target = m_dir->filePath(QStringLiteral("%1.txt").arg(panel->tabText(tab)));
        m_user.answers = QStringList{target};
        QVERIFY2(saveFrom(panel, tab), qPrintable(panel->tabText(tab)));
        QCOMPARE(TestFiles::readAll(target), QByteArray("[ERROR] e\n"));
    }
}

void tst_LogTabSave::cancelWritesNothing()
{
    LogTab *panel = makePanel(10);
    panel->Info(QStringLiteral("i"));
    QVERIFY(saveFrom(panel, 0));
    QCOMPARE(m_user.requests.size(), 1);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    QCOMPARE(takeLog(), QString());
}

void tst_LogTabSave::failedWriteIsAnErrorAndLosesNothing()
{
    LogTab *panel = makePanel(2);
    panel->Info(QStringLiteral("一"));
    // The folder 缺少 is never created, so the file cannot be opened for writing.
    const QString unwritable = m_dir->filePath(QStringLiteral("缺少/日志.txt"));
    m_user.answers = QStringList{unwritable};
    QVERIFY(saveFrom(panel, 0));
    QVERIFY(!QFileInfo::exists(unwritable));
    const QString log = takeLog();
    QVERIFY2(log.startsWith(QLatin1String("[ERROR][")), qPrintable(log));
    const QString said = QStringLiteral("] 日志[%1]保存失败：").arg(QDir::toNativeSeparators(unwritable));
    QVERIFY2(log.contains(said), qPrintable(log));
    // A reason follows.
    QVERIFY2(!log.endsWith(said + QLatin1Char('\n')), qPrintable(log));

    // The error's own line went through the logger, not into this panel;
    // what was kept is kept, and later entries follow it.
    panel->Info(QStringLiteral("二"));
    const QString target = m_dir->filePath(QStringLiteral("日志.txt"));
    m_user.answers = QStringList{target};
    QVERIFY(saveFrom(panel, 0));
    QCOMPARE(QString::fromUtf8(TestFiles::readAll(target)), QStringLiteral("[INFO] 一\n[INFO] 二\n"));
}

QTEST_MAIN(tst_LogTabSave)
#include "tst_LogTabSave.moc"
