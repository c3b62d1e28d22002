#pragma once

#include <QLineEdit>
#include <QStringList>

class QCompleter;
class QStringListModel;

// A one-line field that remembers every distinct, non-empty text confirmed
// with Return, offers the remembered texts as case-insensitive completions,
// lists them all on Tab (the focus stays in the field) and forgets the
// current text on Delete. The history is the section `title` of an INI file,
// read at construction and written only by Exit(), which the owner calls.
//
// History file from `configPath`: empty gives
// "./config/{class of parent}/LineEditWithHistory.ini" (without a parent
// "./config/LineEditWithHistory.ini"); a path whose last component holds a
// "." is the file itself; anything else is a folder that gets
// "/LineEditWithHistory.ini" appended.
class LineEditWithHistory : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEditWithHistory(QWidget *parent, const QString &title = QStringLiteral("历史记录"),
                                 const QString &configPath = QString(),
                                 const QString &qssFilePath = QStringLiteral("./Resources/stylesheet/style.qss"));

    QString historyFilePath() const { return configPath; }
    QStringList history() const { return inputList; }

    void updateHistory();
    void deleteEle(const QString &text);

public slots:
    // Rebuilds the section from the history, keyed "0", "1", ... after the
    // file's other sections, once an entry was added or removed; writes
    // nothing otherwise.
    void Exit();

signals:
    void elementSelected(const QString &text);

private slots:
    void Slot_updateHistoryModule();
    void Slot_completer_activated(const QString &text);

protected:
    bool event(QEvent *e) override;

private:
    void loadHistory();
    void saveHistory();
    void widgetInit();
    void sendElement();
    void historyChanged();

    QString title;
    QString sectionName;
    QString configPath;
    QString qssFilePath;
    QStringList inputList;
    bool HistoryListChanged = false;
    QCompleter *completer = nullptr;
    QStringListModel *listModel = nullptr;
};
