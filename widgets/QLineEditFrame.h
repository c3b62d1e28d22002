#pragma once

#include <QFrame>
#include <QList>

class LineEditWithHistory;
class QHBoxLayout;
class QLabel;

// A label with `title` and a LineEditWithHistory (history section `title`
// of "./config/QLineEditFrame/LineEditWithHistory.ini"). The field's text
// when editing last finished is remembered under the key "name" of the
// section `title` in "{configPath}\QLineEditFrame.ini" and shown again by
// the next frame. Destroying the frame runs Exit(), so the history is saved.
class QLineEditFrame : public QFrame
{
    Q_OBJECT

public:
    QLineEditFrame(QWidget *parent, const QString &title, const QString &configPath = QStringLiteral(".\\config"));
    ~QLineEditFrame() override;

public slots:
    // Passes Exit on to each child that has one, in order.
    void Exit();
    void saveConfig();

private:
    void widgetInit();
    void loadConfig();

    QString title;
    QString configPath;
    QLabel *label_name = nullptr;
    LineEditWithHistory *lineEdit = nullptr;
    QList<QWidget *> widgetList;
    QHBoxLayout *hBoxLayout = nullptr;
};
