#pragma once

#include <QFrame>

class QHBoxLayout;
class QLineEdit_Can_Drop;
class QPushButton_Can_Return_Path;

// A path field (QLineEdit_Can_Drop) and a browse button side by side over
// one settings file, "{configPath}\QDirLoadFrame.ini", and one section,
// `title`: a typed, dropped or picked path is one remembered value, shown in
// the field by the next frame built on the same folder and title.
class QDirLoadFrame : public QFrame
{
    Q_OBJECT

public:
    // `buttonSize` > 0 fixes the button's width in pixels; otherwise the
    // button keeps its natural width.
    QDirLoadFrame(QWidget *parent, const QString &title, int buttonSize,
                  const QString &configPath = QStringLiteral(".\\config"), bool ifDir = false);

public slots:
    void Slot_pubutton_returnPath(const QString &path);

private:
    void widgetInit();

    QString title;
    QString configPath;
    bool ifDir;
    int buttonSize;
    QHBoxLayout *hBoxLayout = nullptr;
    QLineEdit_Can_Drop *lineEdit = nullptr;
    QPushButton_Can_Return_Path *pubutton = nullptr;
};
