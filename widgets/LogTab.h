#pragma once

#include "StreamCapture.h"
#include "public/Result.h"

#include <QSet>
#include <QString>
#include <QTabWidget>

#include <iosfwd>

class QAction;
class QTemporaryFile;
class QTextEditCanClear;

// The tabbed log panel: views INFO, WARNING, ERROR and DEBUG, a level filter,
// optional time stamps and one log file per level. Its settings come from
// "<configPath>\LogTab.ini", section named after the parent's class, with the
// defaults of missing keys written back.
//
// With capture on (ifRedirect), the panel takes over std::cout and std::cerr
// and configures the shared logger unless a living panel already has:
// everything printed or logged, from any thread, arrives on the GUI thread in
// onUpdateText and is sorted into the tabs by its level word. When the panel
// goes, it gives back what it took: the streams it still holds, and the
// logger, to the latest panel that still captures std::cerr or else to the
// unconfigured state.
//
// Every entry shown since the panel started is also kept, one line each,
// in a temporary file of the panel's own (so that a long session costs
// disk, not memory, and nothing of it is capped), and the views' menus
// offer "保存日志…" to write them all to a file the user picks.
class LogTab : public QTabWidget
{
    Q_OBJECT

public:
    explicit LogTab(QWidget *parent, int maxLogLine = 500, const QString &configPath = QStringLiteral("./config"),
                    bool ifRedirect = true, const QString &logDir = QString(), bool ifClearLogAtStart = false,
                    bool ifAddTime = false, int logLevel = 20);
    ~LogTab() override;

    void setLogLevel(int loglevel);
    void exit();

    void clearAll(bool info = false, bool debug = false, bool warning = false, bool error = false);
    void clearInfo(bool ifClearLog = false);
    void clearDebug(bool ifClearLog = false);
    void clearError(bool ifClearLog = false);
    void clearWarning(bool ifClearLog = false);

    void Info(const QString &msg, const QString &color = QString());
    void Debug(const QString &msg);
    void Error(const QString &msg);
    void Warning(const QString &msg);

    void addNewTab(QWidget *widget, const QString &Name);

    // Shows every line given so far. A burst's later lines reach the tabs
    // when the event loop's turn ends; a caller that reads a tab's document
    // before then flushes first.
    void flush();

    void printRedirect();
    void recoverPrintRedirect();

public slots:
    void onUpdateText(const QString &message);

private:
    void loadConfig();
    void widgetInit();
    void changeLogFormat();

    // A level's tab and log file; INFO's for a level that has none.
    struct LevelOutput
    {
        QTextEditCanClear *view;
        const QString &file;
    };
    LevelOutput outputOf(int level) const;
    // Shown and saved when `level` passes the filter; `color`, when given,
    // colours the text in the tab.
    // A mirror is the copy of a WARNING or ERROR line in the INFO tab: shown,
    // but not kept a second time.
    enum class Copy { Entry, Mirror };
    void appendAt(int level, const QString &msg, const QString &color = QString(), Copy copy = Copy::Entry);
    void keepEntry(int level, const QString &text);
    void saveEntries();
    Result writeEntriesTo(const QString &path);
    void clearLevel(int level, bool ifClearLog);
    QString stamped(const QString &msg) const;
    void appendToLog(const QString &path, const QString &msg);
    void reportLogFailure(const QString &path, const QString &text);

    QString title;
    QString configPath;
    bool ifSaveLog = false;
    QString logDir;
    int maxLogLine;
    bool ifRedirect;
    bool ifAddTime;
    bool ifClearLogAtStart;
    QString colorInfo;
    QString colorWarning;
    QString colorError;
    int logLevel;

    QTextEditCanClear *debugTextBrow = nullptr;
    QTextEditCanClear *infoTextBrow = nullptr;
    QTextEditCanClear *warningTextBrow = nullptr;
    QTextEditCanClear *errorTextBrow = nullptr;

    QString debugSavePath;
    QString infoSavePath;
    QString warningSavePath;
    QString errorSavePath;

    // The standard streams while this panel captures them (ifRedirect).
    StreamCapture m_capture;
    // The shared logger's destination while this panel's configuration is in
    // effect; handed back when the panel goes.
    std::ostream *m_loggerDestination = nullptr;
    // Log files whose failure has been reported, so each is reported once.
    QSet<QString> m_reportedLogFailures;
    // Every entry shown, "[LEVEL] text" a line in UTF-8, removed with the
    // panel. Not open when no temporary file could be made.
    QTemporaryFile *m_entries = nullptr;
    QAction *m_saveEntriesAction = nullptr;
};
