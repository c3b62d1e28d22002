/*
 * Tests a line edit that completes from a list its caller supplies, by sending it keys and reading
 * the completer's popup. Each test gets a fresh window, which init() shows and focuses with an
 * empty folder as the current one; cleanup() destroys it and checks that the folder is still
 * empty.
 */
#include "widgets/LineEditWithComplete.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// The field's completer member hides QLineEdit::completer().
QCompleter *completerOf(QLineEdit *field)
{
    return field->completer();
}

QStringList popupEntries(QLineEdit &field)
{
    QStringList entries;
    // The popup's model holds the completions on offer, not the full list behind them.
    const QAbstractItemModel *model = field.completer()->popup()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        entries << model->index(row, 0).data().toString();
    return entries;
}
} // namespace

class tst_LineEditWithComplete : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void completesIgnoringCase();
    void tabListsCallersCurrentList_data();
    void tabListsCallersCurrentList();
    void deleteOnlyEdits();

private:
    std::unique_ptr<QWidget> m_window;
    LineEditWithComplete *m_field = nullptr;
    QLineEdit *m_next = nullptr;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_oldCwd;
};

void tst_LineEditWithComplete::init()
{
    // Run in an empty folder to see that the field writes no file.
    m_tmp = std::make_unique<QTemporaryDir>();
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_tmp->path()));
    m_window = std::make_unique<QWidget>();
    m_field = new LineEditWithComplete(m_window.get(), {QStringLiteral("Shanghai"), QStringLiteral("shenzhen"),
                                                        QStringLiteral("Beijing")});
    // Gives Tab somewhere to go: without a second field, focus staying put would prove little.
    m_next = new QLineEdit(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->addWidget(m_field);
    layout->addWidget(m_next);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_field->setFocus();
}

void tst_LineEditWithComplete::cleanup()
{
    // The window goes first, so that a file written during its destruction is caught too. The old
    // current folder is restored before the temporary one is removed, as Windows does not delete a
    // process's current folder.
    m_window.reset();
    QVERIFY(QDir(m_tmp->path()).isEmpty());
    QDir::setCurrent(m_oldCwd);
    m_tmp.reset();
}

void tst_LineEditWithComplete::completesIgnoringCase()
{
    QTest::keyClicks(m_field, QStringLiteral("SH"));
    QVERIFY(completerOf(m_field)->popup()->isVisible());
    QCOMPARE(popupEntries(*m_field), (QStringList{"Shanghai", "shenzhen"}));
    // The open popup takes the keys. Down picks the first entry, and Return replaces the typed
    // "SH" with it, in the list's own spelling.
    QTest::keyClick(completerOf(m_field)->popup(), Qt::Key_Down);
    QTest::keyClick(completerOf(m_field)->popup(), Qt::Key_Return);
    QCOMPARE(m_field->text(), QStringLiteral("Shanghai"));
}

void tst_LineEditWithComplete::tabListsCallersCurrentList_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("opens");
    // Only "Beijing" starts with "b", yet both entries are expected: one match is enough to list
    // everything.
    QTest::newRow("match lists all") << "b" << QStringList{"Beijing", "Shanghai"} << true;
    QTest::newRow("caller's new entry matches") << "gu" << QStringList{"Beijing", "Guangzhou"} << true;
    QTest::newRow("no match") << "x" << QStringList{"Beijing"} << false;
    QTest::newRow("empty list") << "" << QStringList{} << false;
}

void tst_LineEditWithComplete::tabListsCallersCurrentList()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, list);
    QFETCH(bool, opens);
    m_field->setInputList(list);
    QTest::keyClicks(m_field, typed);
    // Typing may have opened the popup already, and then it is the popup that receives a user's
    // keys.
    QTest::keyClick(completerOf(m_field)->popup()->isVisible() ? static_cast<QWidget *>(completerOf(m_field)->popup())
                                                               : m_field,
                    Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_field));
    QCOMPARE(completerOf(m_field)->popup()->isVisible(), opens);
    if (opens)
        QCOMPARE(popupEntries(*m_field), list);
    QCOMPARE(m_field->text(), typed);
}

void tst_LineEditWithComplete::deleteOnlyEdits()
{
    m_field->setText(QStringLiteral("Beijing"));
    // Puts the cursor at the start without selecting, so that Delete removes just the "B"; the
    // list must keep its "Beijing".
    m_field->home(false);
    QTest::keyClick(m_field, Qt::Key_Delete);
    QCOMPARE(m_field->text(), QStringLiteral("eijing"));
    QCOMPARE(m_field->getInputList(), (QStringList{"Shanghai", "shenzhen", "Beijing"}));
}

QTEST_MAIN(tst_LineEditWithComplete)
#include "tst_LineEditWithComplete.moc"
