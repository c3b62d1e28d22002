#pragma once

// What the capped log views (QTextBrowserCanClear, QTextEditCanClear,
// QTextEdit_SetMaxLine_Clear_Log) share beside their different bases.

#include <functional>

class QAbstractScrollArea;
class QMouseEvent;
class QTextCursor;

namespace CappedView {

// The line of `cursor`, from 0, counting wrapped lines: the views count
// their lines where the user's cursor stands.
int cursorLine(const QTextCursor &cursor);

// Return pressed in `view` goes to `returnPressed` with its key and no
// further (a browser would follow its focused link, an editor break the
// line); Enter on the keypad stays the base's. A mouse press on the page
// goes to `mousePressed` before the view handles it. The relay belongs to
// `view`.
void relayInput(QAbstractScrollArea *view, std::function<void(int key)> returnPressed,
                std::function<void(QMouseEvent *event)> mousePressed);

} // namespace CappedView
