#pragma once

#include <QLineEdit>
#include <QStringList>

class QCompleter;
class QStringListModel;

// A one-line field completing, case-insensitively, from a list that belongs
// to the caller; Tab lists every entry and keeps the focus in the field. It
// reads and writes no file.
//
// The caller shares its list through setInputList(): a list given there
// reaches the completer at once and at the latest by the next Tab. Delete
// only edits the text; the list is the caller's to change.
class LineEditWithComplete : public QLineEdit
{
    Q_OBJECT

public:
    LineEditWithComplete(QWidget *parent, const QStringList &inputList,
                         const QString &configPath = QStringLiteral("./config/LineEditWithHistory.ini"),
                         const QString &qssFilePath = QStringLiteral("./Resources/stylesheet/style.qss"));

    void setInputList(const QStringList &list);
    QStringList getInputList() const { return inputList; }

public slots:
    // Nothing to save; offered so that an owner can treat every field alike.
    void Exit() {}

private slots:
    void Slot_completer_activated(const QString &text);

protected:
    bool event(QEvent *e) override;

private:
    void widgetInit();

    QStringList inputList;
    QString configPath;
    QString qssFilePath;
    QCompleter *completer = nullptr;
    QStringListModel *listModel = nullptr;
};
