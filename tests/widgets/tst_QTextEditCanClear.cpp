/*
 * Tests QTextEditCanClear, the log view, together with the free functions openFile and
 * showInFolder and the trimming in LogLine. Views are filled with append or appendLine, driven by
 * menu actions or simulated mouse and key events, and judged by their paragraphs and by what
 * reaches the outside. Three recorders catch the latter: m_desktop for opened URLs, m_shown for
 * file manager requests and m_stderr for warnings. They are installed once in initTestCase,
 * emptied by init before each test and disconnected in cleanupTestCase, so a test that changes one
 * of them must leave it usable for the next.
 */
#include "public/FileManager.h"
#include "public/PathUtil.h"
#include "widgets/AppendBatch_p.h"
#include "widgets/LogLine_p.h"
#include "widgets/QTextEditCanClear.h"

#include "ContextMenuProbe.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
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
    // QDesktopServices calls this by its name, "open", so it has to stay a slot that takes one
    // QUrl.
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
    void appendLineShowsWhatAppendShows_data();
    void appendLineShowsWhatAppendShows();
    void burstWaitsForTheEndOfTheTurn();
    void clearScreenTakesTheWaitingLines();
    void burstFollowsTheBottom_data();
    void burstFollowsTheBottom();
    void clearScreenEmptiesOnlyThisView();
    void menuHasTwoEntriesAndIsReleased();
    void rightPressSignalsBeforeMenu();
    void returnKeySignalsInsteadOfBase();
    void openSelectedPath_data();
    void openSelectedPath();
    void openFileNormalisesPath_data();
    void openFileNormalisesPath();
    void openFileReportsDesktopFailure();
    void selectionIsTrimmed_data();
    void selectionIsTrimmed();
    void tripleClickedLineOpens();
    void containingFolder_data();
    void containingFolder();
    void containingFolderOfSelection();
    void showInFolderReportsDesktopFailure();

private:
    QMenu *openMenu(QTextEditCanClear &view);
    QStringList blocks(const QTextEditCanClear &view) const;

    // Where the line's position in the viewport is, a few characters in.
    static QPoint linePosition(const QTextEditCanClear &view, int line);

    UrlRecorder m_desktop;
    // What the file manager was asked to show, and what it answers.
    QStringList m_shown;
    bool m_fileManagerAnswer = true;
    std::stringstream m_stderr;
    // The buffer std::cerr had before the tests; cleanupTestCase puts it back so that std::cerr
    // does not keep pointing into m_stderr once this object is gone.
    std::streambuf *m_oldStderr = nullptr;
    QString m_oldCurrent;
};

void tst_QTextEditCanClear::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_desktop, "open");
    // The lambda holds this, so it must be unset before the object goes; cleanupTestCase does that
    // with nullptr.
    FileManager::setFunction([this](const QString &path) {
        m_shown << path;
        return m_fileManagerAnswer;
    });
    // The logger is not configured here, so its warnings land in std::cerr.
    m_oldStderr = std::cerr.rdbuf(m_stderr.rdbuf());
    m_oldCurrent = QDir::currentPath();
}

void tst_QTextEditCanClear::init()
{
    m_desktop.urls.clear();
    m_shown.clear();
    // showInFolderReportsDesktopFailure leaves this false, so it is set again for the tests after
    // it.
    m_fileManagerAnswer = true;
    m_stderr.str(std::string());
}

void tst_QTextEditCanClear::cleanup()
{
    // Several tests step into a QTemporaryDir that is deleted when they return. Going back here
    // also covers a test that left early on a failed check.
    QDir::setCurrent(m_oldCurrent);
}

void tst_QTextEditCanClear::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    FileManager::setFunction(nullptr);
    std::cerr.rdbuf(m_oldStderr);
}

// Lines count from 0, so 1 is the second paragraph. The point is the middle of the text cursor's
// rectangle, so it follows the font and the scroll position, and it can be passed straight to
// clicks on the viewport.
QPoint tst_QTextEditCanClear::linePosition(const QTextEditCanClear &view, int line)
{
    QTextCursor cursor(view.document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
    return view.cursorRect(cursor).center();
}

// An empty document still has one block, so an empty view gives a list with one empty string and
// not an empty list.
QStringList tst_QTextEditCanClear::blocks(const QTextEditCanClear &view) const
{
    QStringList result;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        result << b.text();
    return result;
}

// Returns nullptr unless the view has exactly one menu as a direct child, so a menu left over from
// an earlier call shows up as a failure in the caller's QVERIFY.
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

    QStringList hundredAndOne;
    for (int i = 1; i <= 101; ++i)
        hundredAndOne << QStringLiteral("message %1").arg(i);

    // -1 makes the test use the constructor without a limit. Messages 2 to 101 remain, which puts
    // the default at 100 paragraphs.
    QTest::newRow("default limit drops the first of 101") << -1 << hundredAndOne << QStringList(hundredAndOne.mid(1));
    QTest::newRow("zero keeps every paragraph") << 0 << hundredAndOne << hundredAndOne;
    QTest::newRow("negative keeps every paragraph") << -5 << QStringList(hundredAndOne.mid(0, 3)) << QStringList(hundredAndOne.mid(0, 3));
    // The three texts make four paragraphs, a, b, c and d; at a limit of 3 only a goes, and the
    // two halves of one text are counted apart.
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
    QTextEditCanClear *view = limit == -1 ? new QTextEditCanClear(&parent) : new QTextEditCanClear(&parent, limit);
    for (const QString &message : qAsConst(messages))
        view->append(message);
    QCOMPARE(blocks(*view), expected);
}

namespace {

// Log lines of every kind a view is given: plain, in colour as the panel
// wraps them, other markup, several lines in one, and empty.
QStringList mixedLines(int count, int first = 0)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i) {
        // The number alone picks the kind, so a second call whose first is the count of the
        // earlier call carries the cycle on: 50 % 6 is 2, so a burst after 50 lines starts with
        // the bold kind.
        switch (i % 6) {
        case 0:
            lines << QStringLiteral("行 %1 /home/用户/报告.doc").arg(i);
            break;
        case 1:
            lines << QStringLiteral("<font color=\"#FF0000\">红 %1</font> ").arg(i);
            break;
        case 2:
            lines << QStringLiteral("<b>粗</b> %1").arg(i);
            break;
        case 3:
            lines << QStringLiteral("上 %1\n下").arg(i);
            break;
        case 4:
            lines << QString();
            break;
        default:
            lines << QStringLiteral("<font color=\"#9999FF\">蓝 %1</font> ").arg(i);
        }
    }
    return lines;
}

} // namespace

// Compared with QTextEdit::append one by one under the same block limit:
// the same paragraphs, formats and order, whether the turn ends or the
// view is flushed before the read.
void tst_QTextEditCanClear::appendLineShowsWhatAppendShows_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("burst");
    QTest::addColumn<bool>("flushed");
    QTest::addColumn<bool>("oneLine");

    QTest::newRow("burst under the limit, turn ends") << 500 << 0 << 40 << false << false;
    QTest::newRow("burst past the limit into an empty view, flushed") << 50 << 0 << 200 << true << false;
    QTest::newRow("burst past the limit into a full view, turn ends") << 50 << 50 << 120 << false << false;
    QTest::newRow("one-line burst past the limit into a full view, turn ends") << 50 << 50 << 120 << false << true;
    // 40 lines in, then 40 more: every earlier line has to leave the view, and not one of the new
    // ones.
    QTest::newRow("one-line burst of the limit into a full view, flushed") << 40 << 40 << 40 << true << true;
    // The first ImmediatePerTurn lines go in at once and 41 are left waiting, one more than the
    // limit of 40, so the waiting lines alone overflow the view.
    QTest::newRow("one-line burst one past the limit, flushed") << 40 << 0 << 41 + AppendBatch::ImmediatePerTurn
                                                                << true << true;
    QTest::newRow("several-line texts at a small limit, turn ends") << 10 << 10 << 33 << false << false;
    QTest::newRow("no limit, flushed") << 0 << 5 << 300 << true << false;
}

void tst_QTextEditCanClear::appendLineShowsWhatAppendShows()
{
    QFETCH(int, limit);
    QFETCH(int, before);
    QFETCH(int, burst);
    QFETCH(bool, flushed);
    QFETCH(bool, oneLine);

    // With oneLine the line breaks become spaces, so one text is one paragraph and the number of
    // texts waiting equals the number of paragraphs they will take.
    const auto lines = [oneLine](int count, int first) {
        QStringList result = mixedLines(count, first);
        return oneLine ? result.replaceInStrings(QStringLiteral("\n"), QStringLiteral(" ")) : result;
    };
    QWidget parent;
    QTextEditCanClear view(&parent, limit);
    QTextBrowser reference(&parent);
    // Qt takes 0 as no limit, the same meaning the view's constructor gives it, so the limit is
    // passed to both unchanged.
    reference.document()->setMaximumBlockCount(limit);
    for (const QString &line : lines(before, 0)) {
        view.appendLine(line);
        reference.append(line);
    }
    // Ends the turn, so the first lines are in the view and the burst starts with a full allowance
    // of immediate lines.
    QCoreApplication::processEvents();
    for (const QString &line : lines(burst, before)) {
        view.appendLine(line);
        reference.append(line);
    }
    if (flushed)
        view.flush();
    else
        QCoreApplication::processEvents();
    QCOMPARE(view.document()->blockCount(), reference.document()->blockCount());
    QCOMPARE(view.document()->toHtml(), reference.document()->toHtml());
}

// A caller who logs a few lines and reads the view finds them; the lines of
// a burst beyond those wait until the turn ends, and each turn starts anew.
void tst_QTextEditCanClear::burstWaitsForTheEndOfTheTurn()
{
    QWidget parent;
    QTextEditCanClear view(&parent, 0);
    const int atOnce = AppendBatch::ImmediatePerTurn;
    for (int turn = 0; turn < 2; ++turn) {
        // Flattened to one paragraph each, so blocks can be counted as lines. The second turn
        // starts numbering at 100, which tells its lines from those of the first.
        const QStringList lines = mixedLines(atOnce + 5, turn * 100).replaceInStrings(QStringLiteral("\n"), QStringLiteral(" "));
        for (const QString &line : lines)
            view.appendLine(line);
        // The block an empty document starts with takes the first line, so blocks equal lines. In
        // the second turn that is atOnce + 5 from the first plus atOnce new ones, with five still
        // waiting.
        QCOMPARE(view.document()->blockCount(), turn * (atOnce + 5) + atOnce);
        QCoreApplication::processEvents();
        QCOMPARE(view.document()->blockCount(), (turn + 1) * (atOnce + 5));
        // The numbers of a turn run from turn * 100 to turn * 100 + atOnce + 4; finding the last
        // one at the end shows that the waiting lines went in behind the immediate ones.
        QVERIFY(view.document()->lastBlock().text().contains(QString::number(turn * 100 + atOnce + 4)));
    }
}

void tst_QTextEditCanClear::clearScreenTakesTheWaitingLines()
{
    QWidget parent;
    QTextEditCanClear view(&parent, 0);
    for (int i = 0; i < 40; ++i)
        view.appendLine(QString::number(i));
    QMenu *menu = openMenu(view);
    QVERIFY(menu);
    // Clears without processing events first, so lines past the immediate ones are still waiting.
    // If they survived, processEvents would bring them back and the view would hold more than
    // "after".
    menu->actions().at(0)->trigger();
    view.appendLine(QStringLiteral("after"));
    QCoreApplication::processEvents();
    QCOMPARE(blocks(view), QStringList{QStringLiteral("after")});
}

// As with append, a view at its end stays there and one the user scrolled
// up stays where it is.
void tst_QTextEditCanClear::burstFollowsTheBottom_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("scrolledUp");

    QTest::newRow("at the bottom") << 100 << false;
    QTest::newRow("scrolled up") << 100 << true;
    QTest::newRow("empty") << 0 << false;
}

void tst_QTextEditCanClear::burstFollowsTheBottom()
{
    QFETCH(int, before);
    QFETCH(bool, scrolledUp);

    QTextEditCanClear view(nullptr, 100);
    view.resize(300, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (const QString &line : mixedLines(before))
        view.appendLine(line);
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    if (scrolledUp)
        bar->setValue(0);

    // 300 lines against a limit of 100 replace all that was there before. The scroll bar must
    // still be at 0 or at its new maximum afterwards.
    for (const QString &line : mixedLines(300, before))
        view.appendLine(line);
    QCoreApplication::processEvents();
    // Without a range both expected values would be 0 and the next check could not tell following
    // from staying.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), scrolledUp ? 0 : bar->maximum());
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
    menu->actions().at(0)->trigger();
    QVERIFY(view.document()->isEmpty());
    QCOMPARE(blocks(other), QStringList{QStringLiteral("kept")});

    // Clearing leaves the limit of 2 in force: of a, b and c the first is dropped.
    for (const char *text : {"a", "b", "c"})
        view.append(QString::fromLatin1(text));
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
        // This action belongs to the view and not to the menu, so deleting the menu alone would
        // not remove it; the checks below see that it goes as well.
        QCOMPARE(menu->actions().at(0)->parent(), &view);

        menu->hide();
        // Hiding only schedules the deletion. Deferred deletes posted at this loop level are not
        // handled by a plain processEvents call, so they are sent by hand.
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
    connect(&view, &QTextEditCanClear::MousePressSignal, &view, [&](QMouseEvent *event) {
        order << QStringLiteral("press %1").arg(event->button());
    });
    connect(&view, &QWidget::customContextMenuRequested, &view, [&] { order << QStringLiteral("menu"); });

    // Through the window, so that the platform turns the press into a
    // context-menu request as it does for a real click.
    const QPoint inWindow = view.viewport()->mapTo(&view, QPoint(10, 10));
    QTest::mousePress(view.windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);
    QTest::mouseRelease(view.windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);

    QCOMPARE(order, (QStringList{QStringLiteral("press %1").arg(Qt::RightButton), QStringLiteral("menu")}));
    const QList<QMenu *> menus = view.findChildren<QMenu *>();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.first()->actions().size(), 2);
    menus.first()->hide();
}

void tst_QTextEditCanClear::returnKeySignalsInsteadOfBase()
{
    QTextEditCanClear view(nullptr);
    // With link opening off, following the link only emits anchorClicked and does not load
    // "target", so the document and its link stay for the second key.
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
    QVERIFY(view.textCursor().hasSelection());

    // Return is reported through KeyPressSignal and goes no further, so the focused link is not
    // followed.
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(keys.count(), 1);
    QCOMPARE(keys.at(0).at(0).toInt(), int(Qt::Key_Return));
    QCOMPARE(anchors.count(), 0);

    // Enter on the keypad is a different key: it is left to the base, which follows the link, and
    // the count of KeyPressSignal stays at one.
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
    // A selection over two paragraphs joins them with U+2029. It is inside the text, so trimming
    // does not touch it, and the whole is looked up as one name that does not exist.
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
        // cleanPath turns the row with "." into the working folder itself, without a trailing
        // "/.".
        QCOMPARE(m_desktop.urls.first(), QUrl::fromLocalFile(QDir::cleanPath(work + QLatin1Char('/') + opened)));
    }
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
    QTest::newRow("dot steps are resolved")
        << QStringLiteral("./子/../子/") << QStringLiteral("{tmp}/工作/子") << QString();
    QTest::newRow("backslashes separate folders")
        << QStringLiteral("..\\工作\\子") << QStringLiteral("{tmp}/工作/子") << QString();
    // The folder 无 does not exist, so the ".." after it is resolved in the text of the path and
    // not on disk.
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
    // The working folder may be reported with symbolic links resolved, so the expected paths start
    // from the canonical form.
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
    // Qt is expected to print its own warning. ignoreMessage keeps it out of the output and fails
    // the test if it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("openDocument|openUrl")));
    openFile(dir.path());
    // Put back before the comparison, because a failed QCOMPARE returns at once and would leave
    // the later tests without the handler.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_desktop, "open");
    QCOMPARE(QString::fromStdString(m_stderr.str()),
             QStringLiteral("[%1]无法打开\n").arg(QDir::toNativeSeparators(QDir::cleanPath(dir.path()))));
}

void tst_QTextEditCanClear::selectionIsTrimmed_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("path");

    QTest::newRow("paragraph separator at the end") << QStringLiteral("/年度报告.docx\u2029") << "/年度报告.docx";
    QTest::newRow("line separator at the end") << QStringLiteral("/年度报告.docx\u2028") << "/年度报告.docx";
    QTest::newRow("line feed") << "/年度报告.docx\n" << "/年度报告.docx";
    QTest::newRow("carriage return and line feed") << "/年度报告.docx\r\n" << "/年度报告.docx";
    // Separators and blanks are mixed at the end, so they have to be stripped as one set and not
    // kind by kind.
    QTest::newRow("spaces and tabs around") << "  \t/a/年度报告.docx \u2029 " << "/a/年度报告.docx";
    QTest::newRow("separator before") << QStringLiteral("\u2029/年度报告.docx") << "/年度报告.docx";
    QTest::newRow("inner spaces kept") << "/my docs/年度  报告.docx\n" << "/my docs/年度  报告.docx";
    // Only the last U+2029 goes. The one between a and b stays, as the two-paragraph row of
    // openSelectedPath expects.
    QTest::newRow("inner separator kept") << QStringLiteral("a\u2029b\u2029") << QStringLiteral("a\u2029b");
    QTest::newRow("only separators") << QStringLiteral("\u2029\r\n ") << "";
}

void tst_QTextEditCanClear::selectionIsTrimmed()
{
    QFETCH(QString, selected);
    QFETCH(QString, path);
    QCOMPARE(LogLine::trimmed(selected), path);
}

void tst_QTextEditCanClear::tripleClickedLineOpens()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).canonicalPath() + QStringLiteral("/年度 报告.docx");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QTextEditCanClear view(nullptr);
    view.resize(600, 200);
    view.append(QStringLiteral("开始转换"));
    view.append(path);
    view.append(QStringLiteral("转换完成"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QPoint at = linePosition(view, 1);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // A click at the same point right after a double click makes Qt select the whole paragraph.
    // The double click also asks the file manager for the line; the file exists, so no warning is
    // written.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The selection runs to the start of the next paragraph, so it ends in U+2029; the path only
    // opens because that is trimmed off.
    QCOMPARE(view.textCursor().selectedText(), path + QChar(QChar::ParagraphSeparator));

    QMenu *menu = ContextMenuProbe::request(&view, at);
    QVERIFY(menu);
    QVERIFY(ContextMenuProbe::choose(menu, QStringLiteral("打开选中路径")));
    QCOMPARE(m_desktop.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(QString::fromStdString(m_stderr.str()), QString());
}

void tst_QTextEditCanClear::containingFolder_data()
{
    QTest::addColumn<QString>("line");     // "{tmp}" is the fixture folder, the working folder
    QTest::addColumn<QString>("shown");    // what the file manager is asked to show; empty for nothing
    QTest::addColumn<QString>("warned");

    QTest::newRow("file") << "{tmp}/输出/年度 报告.pdf" << "{tmp}/输出/年度 报告.pdf" << "";
    QTest::newRow("folder") << "{tmp}/输出" << "{tmp}/输出" << "";
    QTest::newRow("relative file") << "输出/年度 报告.pdf" << "{tmp}/输出/年度 报告.pdf" << "";
    // The level and time prefixes are not part of the name: with either form in front, only the
    // path that follows is looked up and shown.
    QTest::newRow("logger's line") << "[INFO][2024-05-01 10:00:00] {tmp}/输出/年度 报告.pdf"
                                   << "{tmp}/输出/年度 报告.pdf" << "";
    QTest::newRow("panel's time stamp") << "[2024-05-01 10:00:00] {tmp}/输出" << "{tmp}/输出" << "";
    QTest::newRow("missing file") << "{tmp}/输出/缺少.pdf" << "" << "[{tmp}/输出/缺少.pdf]不存在\n";
    QTest::newRow("logger's line of a missing file")
        << "[INFO][2024-05-01 10:00:00] {tmp}/缺少.pdf" << "" << "[{tmp}/缺少.pdf]不存在\n";
    QTest::newRow("words") << "转换完成" << "" << "[{tmp}/转换完成]不存在\n";
}

// The menu offers the entry only for a line that names something; a double
// click on the line does the same, and warns where the entry is not offered.
void tst_QTextEditCanClear::containingFolder()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QFETCH(QString, warned);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tmp = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir(tmp).mkpath(QStringLiteral("输出")));
    QFile file(tmp + QStringLiteral("/输出/年度 报告.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir::setCurrent(tmp));
    line.replace(QStringLiteral("{tmp}"), tmp);
    shown.replace(QStringLiteral("{tmp}"), tmp);
    warned.replace(QStringLiteral("{tmp}"), tmp);

    QTextEditCanClear view(nullptr);
    view.resize(600, 200);
    view.append(QStringLiteral("开始转换"));
    view.append(line);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPoint at = linePosition(view, 1);

    QMenu *menu = ContextMenuProbe::request(&view, at);
    QVERIFY(menu);
    const bool offered = ContextMenuProbe::texts(menu).contains(QStringLiteral("打开所在文件夹"));
    QCOMPARE(offered, !shown.isEmpty());
    if (offered) {
        QVERIFY(ContextMenuProbe::choose(menu, QStringLiteral("打开所在文件夹")));
        QCOMPARE(m_shown, QStringList{shown});
    } else {
        menu->hide();
    }
    m_shown.clear();

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(m_shown, shown.isEmpty() ? QStringList() : QStringList{shown});
    QVERIFY(m_desktop.urls.isEmpty());
    // The warning must stand there once: the double click writes it, and opening the menu on a
    // line without a target writes nothing.
    QCOMPARE(QString::fromStdString(m_stderr.str()), QDir::toNativeSeparators(warned));

    // Below the last line there is no line to open.
    m_shown.clear();
    m_stderr.str(std::string());
    // Two pixels above the bottom edge of the viewport lies below the text, as the view is 200
    // high and holds two paragraphs.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(at.x(), view.viewport()->height() - 2));
    QVERIFY(m_shown.isEmpty());
    QCOMPARE(QString::fromStdString(m_stderr.str()), QString());
}

void tst_QTextEditCanClear::containingFolderOfSelection()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tmp = QDir(dir.path()).canonicalPath();

    QTextEditCanClear view(nullptr);
    view.resize(600, 200);
    view.append(QStringLiteral("已写入 %1 完成").arg(tmp));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The line as a whole names nothing; the selected part of it does.
    QMenu *menu = ContextMenuProbe::request(&view, linePosition(view, 0));
    QVERIFY(menu);
    QVERIFY(!ContextMenuProbe::texts(menu).contains(QStringLiteral("打开所在文件夹")));
    menu->hide();

    QTextCursor cursor(view.document());
    // "已写入 " is four characters long, so the path starts at position 4 and ends at 4 + tmp.size().
    cursor.setPosition(4);
    cursor.setPosition(4 + tmp.size(), QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    // The click falls at position 3, just in front of the selection, so the entry comes from the
    // selected text and not from the spot clicked.
    menu = ContextMenuProbe::request(&view, linePosition(view, 0));
    QVERIFY(menu);
    QVERIFY(ContextMenuProbe::choose(menu, QStringLiteral("打开所在文件夹")));
    QCOMPARE(m_shown, QStringList{tmp});
}

void tst_QTextEditCanClear::showInFolderReportsDesktopFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder exists, so the request is made and only its answer is bad; the warning is then
    // 无法打开 and not the 不存在 of a missing path.
    m_fileManagerAnswer = false;
    showInFolder(dir.path());
    QCOMPARE(m_shown, QStringList{QDir::cleanPath(dir.path())});
    QCOMPARE(QString::fromStdString(m_stderr.str()),
             QStringLiteral("[%1]无法打开\n").arg(QDir::toNativeSeparators(QDir::cleanPath(dir.path()))));
}

// QTEST_MAIN makes the application object that widgets need. The .moc file is included below
// because the Q_OBJECT classes are declared in this source file and not in a header.
QTEST_MAIN(tst_QTextEditCanClear)
#include "tst_QTextEditCanClear.moc"
