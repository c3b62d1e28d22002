/*
 * Checks the warning box by answering it from a timer, since ShowWarning does not return until the
 * box is closed. The callback records the box's properties and clicks Yes, and the comparisons
 * follow after the call.
 */
#include "widgets/ShowWarning.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class tst_ShowWarning : public QObject
{
    Q_OBJECT

private slots:
    void modalBoxWithYes();
};

void tst_ShowWarning::modalBoxWithYes()
{
    QWidget parent;
    parent.show();
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    QWidget *boxParent = nullptr;
    // Queued before ShowWarning is called, the timer fires in the box's own event loop. The values
    // are copied out because the box need not exist afterwards.
    QTimer::singleShot(0, &parent, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        icon = box->icon();
        modal = box->isModal();
        boxParent = box->parentWidget();
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    ShowWarning(&parent, QStringLiteral("路径不存在"));
    QCOMPARE(title, QStringLiteral("Warning"));
    QCOMPARE(text, QStringLiteral("路径不存在"));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
    QCOMPARE(icon, QMessageBox::Warning);
    QVERIFY(modal);
    QCOMPARE(boxParent, &parent);
}

QTEST_MAIN(tst_ShowWarning)
#include "tst_ShowWarning.moc"
