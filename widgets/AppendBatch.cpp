#include "AppendBatch_p.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

AppendBatch::AppendBatch(QTextEdit *view)
    : QObject(view)
    , m_view(view)
    , m_turnEnd(new QTimer(this))
{
    // A zero timer fires once the events that are queued now have been
    // handled: after every line of a burst that was queued at once.
    m_turnEnd->setSingleShot(true);
    m_turnEnd->setInterval(0);
    connect(m_turnEnd, &QTimer::timeout, this, &AppendBatch::endTurn);
}

void AppendBatch::append(const QString &text)
{
    if (!m_turnEnd->isActive())
        m_turnEnd->start();
    // Once one text waits, the later ones wait behind it: the order stays.
    if (m_waiting.isEmpty() && m_appendedThisTurn < ImmediatePerTurn) {
        ++m_appendedThisTurn;
        m_view->append(text);
        return;
    }
    m_waiting.append(text);
}

void AppendBatch::endTurn()
{
    m_appendedThisTurn = 0;
    flush();
}

// What QTextEdit::append does for each text, in one edit block: the block
// limit is applied when the block ends, in one removal.
void AppendBatch::flush()
{
    if (m_waiting.isEmpty())
        return;
    QStringList texts;
    texts.swap(m_waiting);
    QTextDocument *document = m_view->document();
    // Each text starts a paragraph of its own, so of those before the last
    // `limit` texts the limit keeps nothing.
    const int limit = document->maximumBlockCount();
    if (limit > 0 && texts.size() > limit)
        texts.erase(texts.begin(), texts.end() - limit);

    QScrollBar *bar = m_view->verticalScrollBar();
    const bool atBottom = m_view->isReadOnly() ? bar->value() >= bar->maximum() : m_view->textCursor().atEnd();
    // The view's cursor lends each new paragraph its formats, as in append.
    const QTextCursor viewCursor = m_view->textCursor();
    QTextCursor end(document);
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    for (const QString &text : qAsConst(texts)) {
        if (document->isEmpty())
            end.setCharFormat(viewCursor.charFormat());
        else
            end.insertBlock(viewCursor.blockFormat(), viewCursor.charFormat());
        if (Qt::mightBeRichText(text))
            end.insertHtml(text);
        else
            end.insertText(text);
    }
    end.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}
