#include "CappedView_p.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace CappedView {

int cursorLine(const QTextCursor &cursor)
{
    const QTextBlock block = cursor.block();
    const int offset = cursor.position() - block.position();
    return block.layout()->lineForTextPosition(offset).lineNumber() + block.firstLineNumber();
}

} // namespace CappedView
