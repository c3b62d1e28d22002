#pragma once

// Opens a view's context menu the way a right click does and chooses one of
// its entries with a mouse click.

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest>

namespace ContextMenuProbe {

// The menu that a context-menu request on the view's viewport opened, or
// null when none is open.
inline QMenu *request(QAbstractScrollArea *view, const QPoint &pos = QPoint(10, 10))
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
    const QList<QMenu *> menus = view->findChildren<QMenu *>();
    for (QMenu *menu : menus) {
        if (menu->isVisible())
            return menu;
    }
    return nullptr;
}

inline QStringList texts(const QMenu *menu)
{
    QStringList result;
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions)
        result << action->text();
    return result;
}

// Clicks the entry `text` and lets the menu's deferred deletion run.
inline bool choose(QMenu *menu, const QString &text)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return true;
        }
    }
    return false;
}

} // namespace ContextMenuProbe
