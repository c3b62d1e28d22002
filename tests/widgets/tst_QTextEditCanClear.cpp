/*
 * Checks a text view with a paragraph limit, a two-entry context menu and signals for presses and
 * keys, together with the free function openFile. UrlRecorder is registered as the handler of file
 * URLs, so a path that gets opened ends up in m_desktop.urls, while std::cerr is redirected into
 * m_stderr to catch the warnings. Both recorders are installed once, emptied before each test and
 * taken out at the end. Tests that change the working folder rely on cleanup() to put it back.
 */
#include "public/PathUtil.h"
#include "widgets/QTextEditCanClear.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>
#include <QWindow>

#include <iostream>
#include <sstream>

// Stands in for the desktop: records what would have been opened.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this method by the name "open" at run time, so it has to stay a slot
    // taking one QUrl; a rename would not be noticed by the compiler.
    void open(const QUrl &url) { urls << url; }
};

class tst_QTextEditCanClear : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void paragraphLimit_data();
    void paragraphLimit();
    void clearScreenEmptiesOnlyThisView();
    void menuHasTwoEntriesAndIsReleased();
    void rightPressSignalsBeforeMenu();
    void returnKeySignalsInsteadOfBase();
    void openSelectedPath_data();
    void openSelectedPath();
    void openFileNormalisesPath_data();
    void openFileNormalisesPath();
    void openFileReportsDesktopFailure();

private:
    QMenu *openMenu(QTextEditCanClear &view);
    QStringList blocks(const QTextEditCanClear &view) const;

    // The URL handler is registered with a pointer to this object, so it must live until
    // cleanupTestCase() or the failure test unregisters it.
    UrlRecorder m_desktop;
    std::stringstream m_stderr;
    // The buffer std::cerr had before the tests. It goes back before m_stderr is destroyed, since
    // std::cerr would otherwise keep writing into a buffer that no longer exists.
    std::streambuf *m_oldStderr = nullptr;
    QString m_oldCurrent;
};

void tst_QTextEditCanClear::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_desktop, "open");
    // The logger is not configured here, so its warnings land in std::cerr.
    m_oldStderr = std::cerr.rdbuf(m_stderr.rdbuf());
    m_oldCurrent = QDir::currentPath();
}

void tst_QTextEditCanClear::init()
{
    m_desktop.urls.clear();
    // Replaces the collected text with nothing, so a test that expects an empty string really
    // proves that it logged no warning.
    m_stderr.str(std::string());
}

void tst_QTextEditCanClear::cleanup()
{
    // QtTest calls this after a failed test as well, so a test that returned early cannot leave
    // the next one working in its temporary folder.
    QDir::setCurrent(m_oldCurrent);
}

void tst_QTextEditCanClear::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    std::cerr.rdbuf(m_oldStderr);
}

// Walks the document block by block, so a text appended as "b\nc" comes back as the two entries
// "b" and "c". A document always has at least one block, so an empty one gives a list with one
// empty string, not an empty list.
QStringList tst_QTextEditCanClear::blocks(const QTextEditCanClear &view) const
{
    QStringList result;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        result << b.text();
    return result;
}

// Relies on popMenu returning while the menu is still open and on the menu being a direct child of
// the view. Returns null unless there is exactly one such menu, so a menu left over from an
// earlier call makes the caller's check fail too.
QMenu *tst_QTextEditCanClear::openMenu(QTextEditCanClear &view)
{
    view.popMenu(QPoint(5, 5));
    const QList<QMenu *> menus = view.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    return menus.size() == 1 ? menus.first() : nullptr;
}

void tst_QTextEditCanClear::paragraphLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("expected");

    // One message more than the default limit of 100, so exactly one has to go: mid(1) is "message
    // 2" to "message 101".
    QStringList hundredAndOne;
    for (int i = 1; i <= 101; ++i)
        hundredAndOne << QStringLiteral("message %1").arg(i);

    QTest::newRow("default limit drops the first of 101") << -1 << hundredAndOne << QStringList(hundredAndOne.mid(1));
    QTest::newRow("zero keeps every paragraph") << 0 << hundredAndOne << hundredAndOne;
    // The value is -5 because paragraphLimit() reads -1 as "construct without a limit argument"
    // and would test the default instead.
    QTest::newRow("negative keeps every paragraph") << -5 << QStringList(hundredAndOne.mid(0, 3)) << QStringList(hundredAndOne.mid(0, 3));
    // Three appends make four paragraphs, a, b, c and d, so a limit of 3 drops "a" although only
    // three messages were given.
    QTest::newRow("line breaks count as paragraphs")
        << 3 << QStringList{QStringLiteral("a"), QStringLiteral("b\nc"), QStringLiteral("d")}
        << QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
}

void tst_QTextEditCanClear::paragraphLimit()
{
    QFETCH(int, limit);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, expected);

    QWidget parent;
    // The view belongs to parent, which deletes it at the end of the test. A limit of -1 selects
    // the constructor call without a limit, so the default itself is tested.
    QTextEditCanClear *view = limit == -1 ? new QTextEditCanClear(&parent) : new QTextEditCanClear(&parent, limit);
    for (const QString &message : qAsConst(messages))
        view->append(message);
    QCOMPARE(blocks(*view), expected);
}

void tst_QTextEditCanClear::clearScreenEmptiesOnlyThisView()
{
    QWidget parent;
    QTextEditCanClear view(&parent, 2);
    QTextEditCanClear other(&parent, 2);
    view.append(QStringLiteral("one"));
    other.append(QStringLiteral("kept"));

    QMenu *menu = openMenu(view);
    QVERIFY(menu);
    // The entries are picked by position: 0 clears the screen, 1 opens the selected path.
    // menuHasTwoEntriesAndIsReleased() pins that order.
    menu->actions().at(0)->trigger();
    QVERIFY(view.document()->isEmpty());
    QCOMPARE(blocks(other), QStringList{QStringLiteral("kept")});

    for (const char *text : {"a", "b", "c"})
        view.append(QString::fromLatin1(text));
    // Clearing must leave the limit of 2 in force: of the three new paragraphs "a" is dropped, and
    // no empty paragraph from the cleared document may remain in front.
    QCOMPARE(blocks(view), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

void tst_QTextEditCanClear::menuHasTwoEntriesAndIsReleased()
{
    QWidget parent;
    QTextEditCanClear view(&parent);
    const int childrenBefore = view.children().size();

    for (int round = 0; round < 5; ++round) {
        QMenu *menu = openMenu(view);
        QVERIFY(menu);
        QVERIFY(menu->isVisible());
        QVERIFY(menu->title().isEmpty());
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("清屏"), QStringLiteral("打开选中路径")}));
        // The action is a child of the view and not of the menu, so deleting the menu alone would
        // not free it. That is why the actions are counted separately below.
        QCOMPARE(menu->actions().at(0)->parent(), &view);

        menu->hide();
        // The menu and its actions may be deleted later rather than at once; delivering the
        // deferred deletes here lets each round start from the same number of children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(view.children().size(), childrenBefore);
        QVERIFY(view.findChildren<QMenu *>().isEmpty());
        QVERIFY(view.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    }
}

void tst_QTextEditCanClear::rightPressSignalsBeforeMenu()
{
    QTextEditCanClear view(nullptr);
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QStringList order;
    // The event exists only while the signal is being delivered, so the button is read inside the
    // handler and just its text is kept.
    connect(&view, &QTextEditCanClear::MousePressSignal, &view, [&](QMouseEvent *event) {
        order << QStringLiteral("press %1").arg(event->button());
    });
    connect(&view, &QWidget::customContextMenuRequested, &view, [&] { order << QStringLiteral("menu"); });

    // Through the window, so that the platform turns the press into a
    // context-menu request as it does for a real click.
    const QPoint inWindow = view.viewport()->mapTo(&view, QPoint(10, 10));
    QTest::mousePress(view.windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);
    QTest::mouseRelease(view.windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);

    // Both sides format the button as a number, so the first entry reads "press 2". The press must
    // be announced before the menu request, not merely as well as it.
    QCOMPARE(order, (QStringList{QStringLiteral("press %1").arg(Qt::RightButton), QStringLiteral("menu")}));
    const QList<QMenu *> menus = view.findChildren<QMenu *>();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.first()->actions().size(), 2);
    menus.first()->hide();
}

void tst_QTextEditCanClear::returnKeySignalsInsteadOfBase()
{
    QTextEditCanClear view(nullptr);
    // With links not opened by the view itself, following one only emits anchorClicked; otherwise
    // the browser would try to load "target" in place of the text under test.
    view.setOpenLinks(false);
    view.setHtml(QStringLiteral("<a href=\"target\">link</a>"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    QSignalSpy keys(&view, &QTextEditCanClear::KeyPressSignal);
    QSignalSpy anchors(&view, &QTextBrowser::anchorClicked);

    // Tab puts the browser's keyboard focus on the link; the base would
    // follow it on Return or Enter.
    QTest::keyClick(&view, Qt::Key_Tab);
    // A focused link is shown as a selection. Without this check the zero count of anchorClicked
    // after Return could simply mean that Tab never reached the link.
    QVERIFY(view.textCursor().hasSelection());

    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(keys.count(), 1);
    QCOMPARE(keys.at(0).at(0).toInt(), int(Qt::Key_Return));
    QCOMPARE(anchors.count(), 0);

    // The keypad's Enter is a different key from Return: it is left to the base class, which
    // follows the link, so anchors goes to 1 while keys stays at 1.
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(keys.count(), 1);
    QCOMPARE(anchors.count(), 1);
    QCOMPARE(anchors.at(0).at(0).toUrl(), QUrl(QStringLiteral("target")));
}

void tst_QTextEditCanClear::openSelectedPath_data()
{
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("opened");   // relative to the working folder
    QTest::addColumn<QString>("warned");   // ditto; "\u2029" separates paragraphs

    QTest::newRow("nothing selected opens the working folder")
        << QStringList{QStringLiteral("文档.doc")} << false << QStringLiteral(".") << QString();
    QTest::newRow("selected existing file")
        << QStringList{QStringLiteral("文档.doc")} << true << QStringLiteral("文档.doc") << QString();
    // Qt joins selected paragraphs with U+2029 instead of a line feed. The whole selection is
    // taken as one name, which does not exist, so nothing opens and the warning carries the
    // separator.
    QTest::newRow("two paragraphs keep their separator")
        << QStringList{QStringLiteral("文档.doc"), QStringLiteral("b")} << true << QString()
        << QStringLiteral("文档.doc\u2029b");
}

void tst_QTextEditCanClear::openSelectedPath()
{
    QFETCH(QStringList, paragraphs);
    QFETCH(bool, selectAll);
    QFETCH(QString, opened);
    QFETCH(QString, warned);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("工作")));
    const QString work = dir.filePath(QStringLiteral("工作"));
    QFile file(work + QStringLiteral("/文档.doc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An empty file is enough, because only its existence decides between opening and warning.
    file.close();
    QVERIFY(QDir::setCurrent(work));

    QWidget parent;
    QTextEditCanClear view(&parent);
    for (const QString &p : qAsConst(paragraphs))
        view.append(p);
    if (selectAll)
        view.selectAll();

    QMenu *menu = openMenu(view);
    QVERIFY(menu);
    menu->actions().at(1)->trigger();

    if (opened.isEmpty()) {
        QVERIFY(m_desktop.urls.isEmpty());
    } else {
        QCOMPARE(m_desktop.urls.size(), 1);
        // cleanPath brings the expected path into its plain form: with opened set to ".", the
        // working folder followed by "/." becomes the working folder itself.
        QCOMPARE(m_desktop.urls.first(), QUrl::fromLocalFile(QDir::cleanPath(work + QLatin1Char('/') + opened)));
    }
    // An empty expectation means that nothing at all may have been logged, not just that this one
    // warning is absent.
    const QString expectedWarning = warned.isEmpty() ? QString()
        : QStringLiteral("[%1]不存在\n").arg(QDir::toNativeSeparators(work + QLatin1Char('/') + warned));
    QCOMPARE(QString::fromStdString(m_stderr.str()), expectedWarning);
    menu->hide();
}

void tst_QTextEditCanClear::openFileNormalisesPath_data()
{
    QTest::addColumn<QString>("path");     // "{tmp}" is the fixture folder
    QTest::addColumn<QString>("opened");   // absolute, or empty when nothing opens
    QTest::addColumn<QString>("warned");

    QTest::newRow("relative missing name warns with its absolute form")
        << QStringLiteral("缺少.doc") << QString() << QStringLiteral("[{tmp}/工作/缺少.doc]不存在\n");
    // From the working folder the name resolves step by step: "." stays, "子/.." cancels out, and
    // the slash after the last "子" is dropped.
    QTest::newRow("dot steps are resolved")
        << QStringLiteral("./子/../子/") << QStringLiteral("{tmp}/工作/子") << QString();
    // Going up from the working folder leads to {tmp}, then down again through 工作 to 子, so the
    // result equals the row above.
    QTest::newRow("backslashes separate folders")
        << QStringLiteral("..\\工作\\子") << QStringLiteral("{tmp}/工作/子") << QString();
    // The folder 无 is never created. The step back is resolved in the text of the path, so the
    // warning names {tmp}/无.doc.
    QTest::newRow("absolute missing path")
        << QStringLiteral("{tmp}/无/../无.doc") << QString() << QStringLiteral("[{tmp}/无.doc]不存在\n");
}

void tst_QTextEditCanClear::openFileNormalisesPath()
{
    QFETCH(QString, path);
    QFETCH(QString, opened);
    QFETCH(QString, warned);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("工作/子")));
    // The links in the temporary path are resolved first, because the system may report the
    // current folder in that form and openFile's absolute paths are compared letter by letter.
    const QString tmp = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir::setCurrent(tmp + QStringLiteral("/工作")));

    openFile(path.replace(QStringLiteral("{tmp}"), tmp));

    if (opened.isEmpty())
        QVERIFY(m_desktop.urls.isEmpty());
    else
        QCOMPARE(m_desktop.urls, QList<QUrl>{QUrl::fromLocalFile(opened.replace(QStringLiteral("{tmp}"), tmp))});
    // Paths are shown in the system's own form.
    QCOMPARE(QString::fromStdString(m_stderr.str()), QDir::toNativeSeparators(warned.replace(QStringLiteral("{tmp}"), tmp)));
}

void tst_QTextEditCanClear::openFileReportsDesktopFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Without a handler the offscreen platform has no desktop service at all.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The expected Qt warning is announced beforehand; the test also fails if no message matching
    // the pattern arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("openDocument|openUrl")));
    openFile(dir.path());
    // The recorder goes back before the comparison, because a failing QCOMPARE leaves the function
    // at once and the handler would stay unregistered.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_desktop, "open");
    // The folder exists, so the text has to be the one for a failed opening and not the "不存在" used
    // for a path that is not there.
    QCOMPARE(QString::fromStdString(m_stderr.str()),
             QStringLiteral("[%1]无法打开\n").arg(QDir::toNativeSeparators(QDir::cleanPath(dir.path()))));
}

QTEST_MAIN(tst_QTextEditCanClear)
#include "tst_QTextEditCanClear.moc"
