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
    // Only noted while the box is up: a check failing in here would return
    // from the timer and leave the box waiting for ever.
    bool sawBox = false;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    QWidget *boxParent = nullptr;
    QTimer::singleShot(0, &parent, [&] {
        QWidget *shown = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(shown)) {
            sawBox = true;
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            icon = box->icon();
            modal = box->isModal();
            boxParent = box->parentWidget();
            if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
                QTest::mouseClick(yes, Qt::LeftButton);
                return;
            }
        }
        // Whatever else is up goes, so that ShowWarning returns and the
        // checks below tell what was wrong.
        if (auto *dialog = qobject_cast<QDialog *>(shown))
            dialog->reject();
        else if (shown)
            shown->close();
    });
    ShowWarning(&parent, QStringLiteral("路径不存在"));
    QVERIFY(sawBox);
    QCOMPARE(title, QStringLiteral("Warning"));
    QCOMPARE(text, QStringLiteral("路径不存在"));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
    QCOMPARE(icon, QMessageBox::Warning);
    QVERIFY(modal);
    QCOMPARE(boxParent, &parent);
}

QTEST_MAIN(tst_ShowWarning)
#include "tst_ShowWarning.moc"
