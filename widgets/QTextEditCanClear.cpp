#include "QTextEditCanClear.h"

#include "public/PathUtil.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

QTextEditCanClear::QTextEditCanClear(QWidget *parent, int maxLogLine)
    : QTextBrowser(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &QTextEditCanClear::popMenu);
    document()->setMaximumBlockCount(maxLogLine);
}

void QTextEditCanClear::popMenu(const QPoint &pos)
{
    auto *RightClickedMenu = new QMenu(this);
    RightClickedMenu->move(mapToGlobal(pos));

    auto *Aciton_delete = new QAction(QStringLiteral("清屏"), this);
    connect(Aciton_delete, &QAction::triggered, this, &QTextEditCanClear::Slot_Aciton_delete_ClearScreen);
    auto *Aciton_openSelectedPath = new QAction(QStringLiteral("打开选中路径"), this);
    connect(Aciton_openSelectedPath, &QAction::triggered, this, &QTextEditCanClear::Slot_Aciton_openSelectedPath);

    RightClickedMenu->addAction(Aciton_delete);
    RightClickedMenu->addAction(Aciton_openSelectedPath);

    // Built anew at every request, so release all three once the menu is
    // gone; otherwise a long session collects them as children of the view.
    // deleteLater, because a chosen action fires only after the menu has hidden.
    connect(RightClickedMenu, &QMenu::aboutToHide, RightClickedMenu, [=] {
        Aciton_delete->deleteLater();
        Aciton_openSelectedPath->deleteLater();
        RightClickedMenu->deleteLater();
    });
    RightClickedMenu->show();
}

void QTextEditCanClear::Slot_Aciton_delete_ClearScreen()
{
    clear();
}

void QTextEditCanClear::Slot_Aciton_openSelectedPath()
{
    openFile(textCursor().selectedText());
}

void QTextEditCanClear::mousePressEvent(QMouseEvent *event)
{
    emit MousePressSignal(event);
    QTextBrowser::mousePressEvent(event);
}

void QTextEditCanClear::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return) {
        emit KeyPressSignal(event->key());
        return;
    }
    QTextBrowser::keyPressEvent(event);
}
