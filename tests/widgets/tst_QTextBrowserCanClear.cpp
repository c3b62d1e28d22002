/*
 * Checks a read-only text view that keeps only a limited number of appended lines. Each test
 * builds its own view, feeds it numbered lines through append and compares the text that remains
 * with the numbers it expects, so a wrong trim shows as a wrong first line. Context menus are
 * requested and answered through ContextMenuProbe, and the tests share no state.
 */
#include "widgets/QTextBrowserCanClear.h"
#include "ContextMenuProbe.h"

#include <QScrollBar>
#include <QtTest>

namespace {
QStringList lines(const QTextBrowserCanClear &view)
{
    return view.toPlainText().split(QLatin1Char('\n'));
}

// Both ends are included, so numbered(2, 101) has 100 entries; a range whose start lies above its
// end gives an empty list.
QStringList numbered(int from, int to)
{
    QStringList result;
    for (int i = from; i <= to; ++i)
        result << QStringLiteral("line %1").arg(i);
    return result;
}
} // namespace

class tst_QTextBrowserCanClear : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheLastLines_data();
    void keepsTheLastLines();
    void cursorPlacedHigherDelaysTrimming();
    void clearScreenFromTheMenu();
    void menusAreReleased();

private:
    static void append(QTextBrowserCanClear &view, int from, int to)
    {
        for (int i = from; i <= to; ++i)
            view.newAppend(QStringLiteral("line %1").arg(i));
    }
};

void tst_QTextBrowserCanClear::keepsTheLastLines_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("appended");
    // The first number left is appended - limit + 1, for example 105 - 100 + 1 = 6 or 10 - 3 + 1 =
    // 8.
    QTest::addColumn<int>("firstKept");
    QTest::newRow("100 of 100") << 100 << 100 << 1;
    QTest::newRow("last 100 of 101") << 100 << 101 << 2;
    QTest::newRow("each further text drops one") << 100 << 105 << 6;
    QTest::newRow("limit 3") << 3 << 10 << 8;
}

void tst_QTextBrowserCanClear::keepsTheLastLines()
{
    QFETCH(int, limit);
    QFETCH(int, appended);
    QFETCH(int, firstKept);
    QTextBrowserCanClear view(nullptr, limit);
    view.resize(400, 300);
    view.show();
    append(view, 1, appended);
    QCOMPARE(lines(view), numbered(firstKept, appended));
    QVERIFY(view.isReadOnly());
}

void tst_QTextBrowserCanClear::cursorPlacedHigherDelaysTrimming()
{
    QTextBrowserCanClear view(nullptr);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    append(view, 1, 100);
    view.verticalScrollBar()->setValue(0);
    // A click into the top line puts the cursor there.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(view.getCurrentLineNum(), 0);
    append(view, 101, 110);
    QCOMPARE(lines(view), numbered(1, 110));
}

void tst_QTextBrowserCanClear::clearScreenFromTheMenu()
{
    QTextBrowserCanClear view(nullptr, 5);
    view.show();
    append(view, 1, 8);
    QMenu *menu = ContextMenuProbe::request(&view);
    QVERIFY(menu);
    QCOMPARE(ContextMenuProbe::texts(menu), QStringList{QStringLiteral("清屏")});
    QVERIFY(ContextMenuProbe::choose(menu, QStringLiteral("清屏")));
    QVERIFY(view.toPlainText().isEmpty());
    // Trimming starts again from the next append.
    append(view, 1, 7);
    // The limit of 5 still holds after the clearing: 7 - 5 + 1 = 3 is the first line left.
    QCOMPARE(lines(view), numbered(3, 7));
}

void tst_QTextBrowserCanClear::menusAreReleased()
{
    QTextBrowserCanClear view(nullptr);
    view.show();
    const int children = view.children().size();
    for (int i = 0; i < 20; ++i) {
        QMenu *menu = ContextMenuProbe::request(&view);
        QVERIFY(menu);
        menu->close(); // dismissed without a choice
        // A deferred delete waits for an event loop that this function never returns to, so it is
        // delivered by hand before the children are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(view.children().size(), children);
    QVERIFY(view.findChildren<QAction *>().isEmpty());
}

QTEST_MAIN(tst_QTextBrowserCanClear)
#include "tst_QTextBrowserCanClear.moc"
