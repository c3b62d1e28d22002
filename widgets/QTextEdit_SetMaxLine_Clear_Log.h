#pragma once

#include <QTextEdit>

class QAction;
class QEvent;
class QKeyEvent;
class QMouseEvent;

// An editable view that keeps at most `maxTextLine` paragraphs (0 or less:
// no limit) and whose newAppend also appends each text to the log file
// "{savedLogPath}{name}.log", the name being `logSaveFileName` or else the
// local date of construction as "yyyy_MM_dd". Each entry is the text, line
// feeds written as CR LF, followed by one CR, in the locale's code page
// (characters it lacks become its replacement character). The context menu
// offers "清屏" and a switch that stops and resumes the saving.
//
// `ifLog` decides whether saving starts on. `logMaxSize` is kept but limits
// nothing: the file is never truncated or split.
//
// Throws FileSystemError when the log folder cannot be created. A log file
// that cannot be written leaves the text shown in the view and is reported
// once, at WARNING through `logger`.
class QTextEdit_SetMaxLine_Clear_Log : public QTextEdit
{
    Q_OBJECT

public:
    explicit QTextEdit_SetMaxLine_Clear_Log(QWidget *parent, int maxTextLine = 100, bool ifLog = true,
                                            const QString &savedLogPath = QStringLiteral("./Log/"),
                                            const QString &logSaveFileName = QString(),
                                            int logMaxSize = 1048576);

    void newAppend(const QString &text);
    int getCurrentLineNum() const;
    QString logFilePath() const { return logSaveFileName; }
    bool isSavingLog() const { return ifSaveLog; }

signals:
    void KeyPressSignal(int key);
    void MousePressSignal(QMouseEvent *event);
    // Declared for callers that treat the views alike; never emitted.
    void wheelEventSignal(QEvent *event);

public slots:
    void popMenu(const QPoint &pos);
    void Slot_Aciton_ifLog();
    void Slot_Aciton_ClearScreen();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void writeLog(const QString &text);

    int maxTextLine;
    bool ifLog;
    bool ifSaveLog = true;
    QString savedLogPath;
    QString logSaveFileName;
    int logMaxSize;
    bool logFailureReported = false;
    QAction *Aciton_ClearScreen = nullptr;
    QAction *Aciton_ifLog = nullptr;
};
