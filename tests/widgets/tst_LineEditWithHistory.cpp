#include "widgets/LineEditWithHistory.h"
#include "TestFiles.h"
#include "StoreTestSupport.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace StoreTestSupport;
using TestFiles::readAll;
using TestFiles::writeFile;

namespace {
// The field's completer member hides QLineEdit::completer().
QCompleter *completerOf(QLineEdit *field)
{
    // The static type QLineEdit makes the lookup find the accessor function; through a
    // LineEditWithHistory pointer the same name would mean the member.
    return field->completer();
}
// get() yields a raw pointer that converts to QLineEdit *, so this forwards to the other overload
// and does not call itself.
QCompleter *completerOf(const std::unique_ptr<LineEditWithHistory> &field)
{
    return completerOf(field.get());
}
} // namespace

// Each test runs in a fresh working folder, since the default history and
// style-sheet paths are relative to it.
class tst_LineEditWithHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with its "_data" twin by name: the twin fills a table, then the test
    // runs once per row.
    void historyFilePath_data();
    void historyFilePath();
    void loadSkipsEmptyAndRepeatedThenSaveRebuilds();
    void exitWithoutChangeWritesNothing();
    void deletingEverythingRemovesTheSection();
    void returnConfirms_data();
    void returnConfirms();
    void caseVariantsAreSeparateEntries();
    void tabWithoutMatchKeepsFocus_data();
    void tabWithoutMatchKeepsFocus();
    void tabListsEveryEntry();
    void deleteForgetsOnlyAnEntry();
    void chosenCompletionIsAnnounced();
    void percentEntriesRoundTrip();
    void unreadableHistoryStartsEmpty_data();
    void unreadableHistoryStartsEmpty();
    void styleSheet();

private:
    // field() passes only the folder "h"; the widget adds the file name itself, so this path must
    // stay in step with that rule.
    QString file() const { return m_tmp->filePath(QStringLiteral("h/LineEditWithHistory.ini")); }
    // A shown field with the keyboard focus, on the history file file().
    std::unique_ptr<LineEditWithHistory> field(const QString &title = QStringLiteral("历史记录"));
    static QStringList popupEntries(LineEditWithHistory &edit);

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_oldCwd;
};

void tst_LineEditWithHistory::initTestCase()
{
    QVERIFY(captureLog());
    m_oldCwd = QDir::currentPath();
}

void tst_LineEditWithHistory::init()
{
    // The Chinese characters and the blank put such a path under every test. QTemporaryDir
    // replaces the six X with random characters.
    m_tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/历史 XXXXXX"));
    QVERIFY(m_tmp->isValid());
    QVERIFY(QDir::setCurrent(m_tmp->path()));
    // The result is dropped on purpose: messages left by an earlier row must not satisfy or spoil
    // this row's log checks.
    takeLog();
}

void tst_LineEditWithHistory::cleanup()
{
    // Leave the folder before m_tmp removes it, since Windows refuses to delete a process's
    // current folder.
    QDir::setCurrent(m_oldCwd);
    m_tmp.reset();
}

std::unique_ptr<LineEditWithHistory> tst_LineEditWithHistory::field(const QString &title)
{
    auto edit = std::make_unique<LineEditWithHistory>(nullptr, title, m_tmp->filePath(QStringLiteral("h")));
    edit->show();
    edit->activateWindow();
    edit->setFocus();
    // Keys typed into a window that is not active go nowhere: the test
    // fails here rather than on what the field did not get.
    QTest::qVerify(QTest::qWaitForWindowActive(edit.get()), "QTest::qWaitForWindowActive(edit.get())",
                   "field window not active", __FILE__, __LINE__);
    return edit;
}

QStringList tst_LineEditWithHistory::popupEntries(LineEditWithHistory &edit)
{
    QStringList entries;
    // Reads the pop-up's own model, not the completer's source, so the result is what the list
    // offers at this moment, after any filtering.
    const QAbstractItemModel *model = completerOf(&edit)->popup()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        entries << model->index(row, 0).data().toString();
    return entries;
}

void tst_LineEditWithHistory::historyFilePath_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");
    // A parent's class name becomes a subfolder of the default folder. For a given argument, a dot
    // in the last path part marks a file that is taken as it stands, so "./data.d" stays
    // unchanged. In "./v1.2/hist" the dot is further up, so the file name is appended. The
    // separator is added without looking for one, hence "./config//".
    QTest::newRow("parent, no argument") << true << "" << "./config/QFrame/LineEditWithHistory.ini";
    QTest::newRow("no parent, no argument") << false << "" << "./config/LineEditWithHistory.ini";
    QTest::newRow("folder") << false << "./config" << "./config/LineEditWithHistory.ini";
    QTest::newRow("folder with separator") << false << "./config/" << "./config//LineEditWithHistory.ini";
    QTest::newRow("file") << false << "a\\h.ini" << "a\\h.ini";
    QTest::newRow("dotted folder is a file") << false << "./data.d" << "./data.d";
    QTest::newRow("dot in an upper folder") << false << "./v1.2/hist" << "./v1.2/hist/LineEditWithHistory.ini";
}

void tst_LineEditWithHistory::historyFilePath()
{
    QFETCH(bool, withParent);
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    // Declared before edit so that edit is destroyed first and leaves the parent's child list; the
    // other way round, the frame would delete an object living on the stack.
    QFrame parent;
    LineEditWithHistory edit(withParent ? &parent : nullptr, QStringLiteral("t"), argument);
    QCOMPARE(edit.historyFilePath(), expected);
    // On a first start the history is empty and the store's message is logged.
    QVERIFY(edit.history().isEmpty());
    QVERIFY(takeLog().contains(QStringLiteral("[INFO]")));
}

void tst_LineEditWithHistory::loadSkipsEmptyAndRepeatedThenSaveRebuilds()
{
    // Only the values matter, not the keys: x is taken, the empty b is skipped, y is taken, and
    // the second x under d is dropped, which leaves x, y.
    QVERIFY(writeFile(file(),
                      "[历史记录]\r\nfirst=x\r\nb=\r\nc=y\r\nd=x\r\n\r\n"
                      "[other]\r\nk=v\r\n\r\n"));
    auto edit = field();
    QCOMPARE(edit->history(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));

    QTest::keyClicks(edit.get(), QStringLiteral("z"));
    QTest::keyClick(edit.get(), Qt::Key_Return);
    edit->Exit();
    // The section is rebuilt, not edited in place: the old keys give way to positions counted from
    // 0, and the section moves behind [other], whose content is kept.
    QCOMPARE(readAll(file()),
             QStringLiteral("[other]\r\nk=v\r\n\r\n[历史记录]\r\n0=x\r\n1=y\r\n2=z\r\n\r\n").toUtf8());

    // The flag is never cleared: a second Exit writes the same again.
    QVERIFY(QFile::remove(file()));
    // The history now comes from memory alone. [other] was lost with the removed file, so just the
    // one section returns.
    edit->Exit();
    QCOMPARE(readAll(file()), QStringLiteral("[历史记录]\r\n0=x\r\n1=y\r\n2=z\r\n\r\n").toUtf8());
}

void tst_LineEditWithHistory::exitWithoutChangeWritesNothing()
{
    {
        // The inner scope destroys the field before the file check, so the destructor is covered
        // as well as Exit().
        auto edit = field();
        QTest::keyClick(edit.get(), Qt::Key_Return); // empty: nothing to add
        edit->Exit();
    }
    QVERIFY(!QFileInfo::exists(file()));

    // The key "k" and the blanks around "=" would become "0=x" in a rewrite, so equal bytes prove
    // that the file was left alone.
    const QByteArray content = "[历史记录]\r\nk = x\r\n\r\n";
    QVERIFY(writeFile(file(), content));
    auto edit = field();
    QTest::keyClicks(edit.get(), QStringLiteral("x"));
    QTest::keyClick(edit.get(), Qt::Key_Return); // known: nothing to add
    edit->Exit();
    QCOMPARE(readAll(file()), content);
}

void tst_LineEditWithHistory::deletingEverythingRemovesTheSection()
{
    // The section sits between two others to show that its removal takes its own blank line along
    // and leaves both neighbours as they were.
    QVERIFY(writeFile(file(), "[a]\r\nk=v\r\n\r\n[历史记录]\r\n0=x\r\n\r\n[b]\r\nk=w\r\n\r\n"));
    auto edit = field();
    edit->setText(QStringLiteral("x"));
    // setText() leaves the cursor at the end; this puts it before the x without selecting
    // anything.
    edit->home(false);
    QTest::keyClick(edit.get(), Qt::Key_Delete);
    QVERIFY(edit->history().isEmpty());
    edit->Exit();
    QCOMPARE(readAll(file()), QByteArray("[a]\r\nk=v\r\n\r\n[b]\r\nk=w\r\n\r\n"));
}

void tst_LineEditWithHistory::returnConfirms_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<bool>("saves");
    const QStringList known{QStringLiteral("alpha"), QStringLiteral("beta")};
    // Even an empty field is announced through elementSelected, though nothing is added to the
    // history.
    QTest::newRow("empty") << "" << known << false;
    // Confirming "alpha" again does not move it behind "beta": the order is that of first entry,
    // not of last use.
    QTest::newRow("known keeps its place") << "alpha" << known << false;
    QTest::newRow("new goes last") << "gamma" << (known + QStringList{QStringLiteral("gamma")}) << true;
}

void tst_LineEditWithHistory::returnConfirms()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, history);
    QFETCH(bool, saves);
    QVERIFY(writeFile(file(), "[历史记录]\r\n0=alpha\r\n1=beta\r\n\r\n"));
    const QByteArray before = readAll(file());
    auto edit = field();
    QSignalSpy selected(edit.get(), &LineEditWithHistory::elementSelected);
    QTest::keyClicks(edit.get(), typed);
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), typed);
    QCOMPARE(edit->history(), history);
    edit->Exit();
    QCOMPARE(readAll(file()) != before, saves);
}

void tst_LineEditWithHistory::caseVariantsAreSeparateEntries()
{
    // Two different comparisons meet here. The check for a known entry respects case, so "report"
    // is added beside "Report", while completion ignores case, so "REP" finds both.
    QVERIFY(writeFile(file(), "[历史记录]\r\n0=Report\r\n\r\n"));
    auto edit = field();
    QTest::keyClicks(edit.get(), QStringLiteral("report"));
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QCOMPARE(edit->history(), (QStringList{QStringLiteral("Report"), QStringLiteral("report")}));

    edit->clear();
    QTest::keyClicks(edit.get(), QStringLiteral("REP"));
    QVERIFY(completerOf(edit)->popup()->isVisible());
    QCOMPARE(completerOf(edit)->completionCount(), 2);
}

void tst_LineEditWithHistory::tabWithoutMatchKeepsFocus_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("typed");
    // An empty content means that no file is written at all, see the check in the test.
    QTest::newRow("empty history") << QByteArray() << "";
    // "lph" occurs inside "alpha" but not at its start, which shows that matching goes by prefix.
    QTest::newRow("no entry begins so") << QByteArray("[历史记录]\r\n0=alpha\r\n\r\n") << "lph";
}

void tst_LineEditWithHistory::tabWithoutMatchKeepsFocus()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, typed);
    if (!content.isEmpty())
        QVERIFY(writeFile(file(), content));
    QWidget window;
    auto *edit = new LineEditWithHistory(&window, QStringLiteral("历史记录"), m_tmp->filePath(QStringLiteral("h")));
    // Gives Tab somewhere to go: unless the field handles the key itself, Qt would move the focus
    // here.
    auto *next = new QLineEdit(&window);
    window.setLayout(new QVBoxLayout);
    window.layout()->addWidget(edit);
    window.layout()->addWidget(next);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), edit);
    QVERIFY(!completerOf(edit)->popup()->isVisible());
    QCOMPARE(edit->text(), typed);
    // With no match the switch to the unfiltered list, which tabListsEveryEntry() expects, must
    // not happen.
    QCOMPARE(completerOf(edit)->completionMode(), QCompleter::PopupCompletion);
}

void tst_LineEditWithHistory::tabListsEveryEntry()
{
    QVERIFY(writeFile(file(), "[历史记录]\r\n0=alpha\r\n1=Beta\r\n2=bravo\r\n\r\n"));
    auto edit = field();
    // "B" alone would match Beta and bravo; Tab must bring alpha into the list too.
    QTest::keyClicks(edit.get(), QStringLiteral("B"));
    QTest::keyClick(edit.get(), Qt::Key_Tab);
    QVERIFY(completerOf(edit)->popup()->isVisible());
    QCOMPARE(completerOf(edit)->completionMode(), QCompleter::UnfilteredPopupCompletion);
    QCOMPARE(popupEntries(*edit), (QStringList{"alpha", "Beta", "bravo"}));
    QVERIFY(edit->hasFocus());

    // A new entry sets filtered completion again.
    QTest::keyClick(completerOf(edit)->popup(), Qt::Key_Escape);
    // setText() does not start completion as typing does, so no pop-up opens to take the Return
    // meant for the field.
    edit->setText(QStringLiteral("charlie"));
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QCOMPARE(completerOf(edit)->completionMode(), QCompleter::PopupCompletion);
}

void tst_LineEditWithHistory::deleteForgetsOnlyAnEntry()
{
    QVERIFY(writeFile(file(), "[历史记录]\r\n0=alpha\r\n1=beta\r\n2=gamma\r\n\r\n"));
    auto edit = field();

    // Not an entry: the history stays, the key deletes the character after the cursor.
    edit->setText(QStringLiteral("alphabet"));
    // Position 5 lies behind "alpha", so Delete removes the b and leaves "alphaet". The whole text
    // is compared with the entries; that it begins with one does not count.
    edit->setCursorPosition(5);
    QTest::keyClick(edit.get(), Qt::Key_Delete);
    QCOMPARE(edit->text(), QStringLiteral("alphaet"));
    QCOMPARE(edit->history().size(), 3);

    // Moving through the open pop-up puts the entry into the field, so
    // Delete forgets it.
    edit->clear();
    QTest::keyClick(edit.get(), Qt::Key_Tab);
    QVERIFY(completerOf(edit)->popup()->isVisible());
    // The first Down selects alpha, the second beta, and the completer copies the highlighted row
    // into the field.
    QTest::keyClick(completerOf(edit)->popup(), Qt::Key_Down);
    QTest::keyClick(completerOf(edit)->popup(), Qt::Key_Down);
    QCOMPARE(edit->text(), QStringLiteral("beta"));
    // The key goes to the pop-up, which holds the input while open; QCompleter passes keys it does
    // not use on to the field.
    QTest::keyClick(completerOf(edit)->popup(), Qt::Key_Delete);
    QCOMPARE(edit->history(), (QStringList{"alpha", "gamma"}));
    QCOMPARE(completerOf(edit)->completionMode(), QCompleter::PopupCompletion);
    edit->Exit();
    // Once beta is gone the numbering closes up: gamma was key 2 and is now key 1.
    QCOMPARE(readAll(file()), QStringLiteral("[历史记录]\r\n0=alpha\r\n1=gamma\r\n\r\n").toUtf8());
}

void tst_LineEditWithHistory::chosenCompletionIsAnnounced()
{
    QVERIFY(writeFile(file(), "[历史记录]\r\n0=apple\r\n1=apricot\r\n2=banana\r\n\r\n"));
    auto edit = field();
    QSignalSpy selected(edit.get(), &LineEditWithHistory::elementSelected);
    QTest::keyClicks(edit.get(), QStringLiteral("AP"));
    QVERIFY(completerOf(edit)->popup()->isVisible());
    QTest::keyClick(completerOf(edit)->popup(), Qt::Key_Down);
    QTest::keyClick(completerOf(edit)->popup(), Qt::Key_Down);
    QTest::keyClick(completerOf(edit)->popup(), Qt::Key_Return);
    // wait() counts only emissions from here on, so the announcement has to arrive through the
    // event loop after the key press has been handled.
    QVERIFY(selected.wait());
    QCOMPARE(selected.last().at(0).toString(), QStringLiteral("apricot"));
    QCOMPARE(edit->text(), QStringLiteral("apricot"));
    QCOMPARE(edit->history().size(), 3);
}

void tst_LineEditWithHistory::percentEntriesRoundTrip()
{
    // A percent sign is special in the stored file: the "bad percent" row below shows that a raw
    // "50%" fails to load. These entries come back unchanged only if saving and loading treat a
    // single sign, a doubled one and a "%(x)s" form as exact opposites.
    const QStringList entries{QStringLiteral("50%"), QStringLiteral("a%%b"), QStringLiteral("%(x)s 报告")};
    {
        auto edit = field();
        for (const QString &entry : entries) {
            edit->setText(entry);
            QTest::keyClick(edit.get(), Qt::Key_Return);
        }
        edit->Exit();
    }
    QVERIFY(!takeLog().contains(QStringLiteral("[ERROR]")));
    QCOMPARE(field()->history(), entries);
}

void tst_LineEditWithHistory::unreadableHistoryStartsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("no section") << QByteArray("[other]\r\n0=x\r\n\r\n") << QStringLiteral("没有此节点:");
    // This file and the next hold a readable x before the faulty line, yet the history must be
    // empty: a load succeeds as a whole or yields nothing.
    QTest::newRow("bad percent") << QByteArray("[历史记录]\r\n0=x\r\n1=50%\r\n\r\n") << QStringLiteral("%");
    QTest::newRow("duplicate key") << QByteArray("[历史记录]\r\n0=x\r\n0=y\r\n\r\n") << QStringLiteral("配置存在重复节点");
}

void tst_LineEditWithHistory::unreadableHistoryStartsEmpty()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QVERIFY(writeFile(file(), content));
    auto edit = field();
    QVERIFY(edit->history().isEmpty());
    const QString log = takeLog();
    // An unreadable history is reported at INFO level; the second argument prints the whole log if
    // the check fails.
    QVERIFY2(log.contains(QStringLiteral("[INFO]")) && log.contains(message), qPrintable(log));
    edit->Exit();
    QCOMPARE(readAll(file()), content); // nothing to save, nothing written
}

void tst_LineEditWithHistory::styleSheet()
{
    // Style sheets are written in the system's code page, as the settings are.
    const QString qss = QStringLiteral("QListView { color: red; } /* 样式 */");
    QVERIFY(writeFile(QStringLiteral("./Resources/stylesheet/style.qss"), qss.toLocal8Bit()));
    LineEditWithHistory styled(nullptr);
    QCOMPARE(completerOf(&styled)->popup()->styleSheet(), qss);
    QVERIFY(!takeLog().contains(QStringLiteral("读取QSS文件失败")));

    LineEditWithHistory plain(nullptr, QStringLiteral("t"), QString(), QStringLiteral("missing.qss"));
    QVERIFY(completerOf(&plain)->popup()->styleSheet().isEmpty());
    const QString log = takeLog();
    QVERIFY2(log.contains(QStringLiteral("[INFO]")) && log.contains(QStringLiteral("读取QSS文件失败")), qPrintable(log));
}

// Supplies main() with a QApplication. The .moc file must be included after it because the
// Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(tst_LineEditWithHistory)
#include "tst_LineEditWithHistory.moc"
