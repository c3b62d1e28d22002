#include "QTextBrowserCanClear.h"

#include "CappedView_p.h"

#include <QAction>
#include <QMenu>

QTextBrowserCanClear::QTextBrowserCanClear(QWidget *parent, int maxTextLine)
    : QTextBrowser(parent)
    , maxTextLine(maxTextLine)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &QTextBrowserCanClear::popMenu);
    currentLineNum = 0;
}

int QTextBrowserCanClear::getCurrentLineNum() const
{
    return CappedView::cursorLine(textCursor());
}

void QTextBrowserCanClear::newAppend(const QString &text)
{
    append(text);
    currentLineNum = getCurrentLineNum();
    const int excess = currentLineNum - maxTextLine;
    if (excess < 0)
        return;
    QTextCursor cursor = textCursor();
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, excess + 1);
    cursor.movePosition(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void QTextBrowserCanClear::popMenu(const QPoint &pos)
{
    auto *menu = new QMenu(this);
    menu->move(mapToGlobal(pos));
    auto *Aciton_delete = new QAction(QStringLiteral("清屏"), this);
    connect(Aciton_delete, &QAction::triggered, this, &QTextBrowserCanClear::Slot_Aciton_delete_ClearScreen);
    menu->addAction(Aciton_delete);
    // Built anew at every request, so both go once the menu is gone, or a
    // long session collects them as children of the view. deleteLater: a
    // chosen action fires only after the menu has hidden.
    connect(menu, &QMenu::aboutToHide, menu, [menu, Aciton_delete] {
        Aciton_delete->deleteLater();
        menu->deleteLater();
    });
    menu->show();
}

void QTextBrowserCanClear::Slot_Aciton_delete_ClearScreen()
{
    clear();
}
