#include "CappedView_p.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <utility>

namespace {

// An event filter rather than overrides of the views' handlers, so that
// views on QTextBrowser and on QTextEdit share it. Mouse presses reach a
// scroll area through its viewport; installed after the scroll area's own
// filter there, this one runs first.
//
// The view and its viewport are kept as plain objects: the filter still
// sees their events while the view is being destroyed, when it is no
// longer a scroll area to ask anything of.
class InputRelay : public QObject
{
public:
    InputRelay(QAbstractScrollArea *view, std::function<void(int)> returnPressed,
               std::function<void(QMouseEvent *)> mousePressed)
        : QObject(view)
        , m_view(view)
        , m_viewport(view->viewport())
        , m_returnPressed(std::move(returnPressed))
        , m_mousePressed(std::move(mousePressed))
    {
        m_view->installEventFilter(this);
        m_viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return) {
                m_returnPressed(key);
                return true;
            }
        } else if (watched == m_viewport && event->type() == QEvent::MouseButtonPress) {
            m_mousePressed(static_cast<QMouseEvent *>(event));
        }
        return false;
    }

private:
    QObject *const m_view;
    QObject *const m_viewport;
    const std::function<void(int)> m_returnPressed;
    const std::function<void(QMouseEvent *)> m_mousePressed;
};

} // namespace

namespace CappedView {

int cursorLine(const QTextCursor &cursor)
{
    const QTextBlock block = cursor.block();
    const int offset = cursor.position() - block.position();
    return block.layout()->lineForTextPosition(offset).lineNumber() + block.firstLineNumber();
}

void relayInput(QAbstractScrollArea *view, std::function<void(int key)> returnPressed,
                std::function<void(QMouseEvent *event)> mousePressed)
{
    new InputRelay(view, std::move(returnPressed), std::move(mousePressed));
}

} // namespace CappedView
