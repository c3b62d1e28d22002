#pragma once

// What the capped log views (QTextBrowserCanClear, QTextEditCanClear,
// QTextEdit_SetMaxLine_Clear_Log) share beside their different bases.

class QTextCursor;

namespace CappedView {

// The line of `cursor`, from 0, counting wrapped lines: the views count
// their lines where the user's cursor stands.
int cursorLine(const QTextCursor &cursor);

} // namespace CappedView
