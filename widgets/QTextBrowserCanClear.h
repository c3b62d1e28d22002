#pragma once

#include <QTextBrowser>

class QEvent;
class QMouseEvent;

// A read-only browser whose newAppend adds a paragraph and then cuts the
// oldest lines so that at most `maxTextLine` remain, counted at the view's
// text cursor: while the cursor stands at the end, the 101st line of the
// default 100 pushes out the first; a cursor the user placed higher up
// delays the trimming. Its context menu offers "清屏".
class QTextBrowserCanClear : public QTextBrowser
{
    Q_OBJECT

public:
    explicit QTextBrowserCanClear(QWidget *parent, int maxTextLine = 100);

    void newAppend(const QString &text);
    // The line of the text cursor, from 0, counting wrapped lines.
    int getCurrentLineNum() const;

signals:
    // Declared for callers that treat the views alike; never emitted here.
    void KeyPressSignal(int key);
    void MousePressSignal(QMouseEvent *event);
    void wheelEventSignal(QEvent *event);

public slots:
    void popMenu(const QPoint &pos);
    void Slot_Aciton_delete_ClearScreen();

private:
    int maxTextLine;
    int currentLineNum = 0;
};
