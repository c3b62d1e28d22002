#pragma once

#include <QObject>
#include <QStringList>

class QTextEdit;
class QTimer;

// Appends paragraphs to a view whose document has a block limit so that a
// burst costs the layout one edit instead of one per paragraph. With the
// limit reached, every single append makes the document drop its first block
// and the layout move every block after it: a burst of two thousand lines
// at a limit of 500 moves a million blocks.
//
// The first texts of a turn of the event loop go in at once, as
// QTextEdit::append puts them, so that a caller who logs a line or two and
// reads the view sees them. Beyond those, a text waits until the turn ends
// (or flush()), when all that waited go in as one edit and the limit trims
// once; those the limit would drop unseen are never laid out. Order, formats
// and the last `limit` paragraphs are those of appending one by one.
class AppendBatch : public QObject
{
    Q_OBJECT

public:
    // A child of `view`; appends to its document.
    explicit AppendBatch(QTextEdit *view);

    void append(const QString &text);
    // Puts in what waits, now.
    void flush();

    // How many texts of a turn go in at once.
    static constexpr int ImmediatePerTurn = 16;

private:
    void endTurn();

    QTextEdit *const m_view;
    QTimer *const m_turnEnd;
    QStringList m_waiting;
    int m_appendedThisTurn = 0;
};
