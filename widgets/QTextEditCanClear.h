#pragma once

#include <QTextBrowser>

class AppendBatch;
class QEvent;
class QKeyEvent;
class QMouseEvent;

// Read-only view of one log level: keeps at most `maxLogLine` paragraphs
// (oldest dropped first; 0 or less keeps all), offers "清屏" and
// "打开选中路径" instead of the browser's own context menu, and turns the
// Return key into a signal.
//
// When the selection, or without one the line under the pointer, names an
// existing file or folder, the menu also offers "打开所在文件夹", which a
// double click on that line does as well (showInFolder). The view's own
// actions (QWidget::addAction) follow in the menu, after a separator.
//
// appendLine adds a paragraph as append does, but within a burst (more than
// a few lines in one turn of the event loop) the later lines go in together
// when the turn ends: whoever reads the document right after a burst calls
// flush() first. The menu and the double click need none: they act on the
// lines as they are shown.
class QTextEditCanClear : public QTextBrowser
{
    Q_OBJECT

public:
    explicit QTextEditCanClear(QWidget *parent, int maxLogLine = 100);

    void appendLine(const QString &text);
    // Puts the lines that wait for the end of the turn in now.
    void flush();

signals:
    void KeyPressSignal(int key);
    void MousePressSignal(QMouseEvent *event);
    void wheelEventSignal(QEvent *event);

public slots:
    void popMenu(const QPoint &pos);
    void Slot_Aciton_delete_ClearScreen();
    void Slot_Aciton_openSelectedPath();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The text of the paragraph at `viewportPos`; empty below the last one.
    QString lineAt(const QPoint &viewportPos) const;

    AppendBatch *m_batch = nullptr;
};
