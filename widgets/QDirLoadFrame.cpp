#include "QDirLoadFrame.h"

#include "QLineEdit_Can_Drop.h"
#include "QPushButton_Can_Return_Path.h"

#include "public/PathText.h"

#include <QHBoxLayout>

QDirLoadFrame::QDirLoadFrame(QWidget *parent, const QString &title, int buttonSize, const QString &configPath,
                             bool ifDir)
    : QFrame(parent)
    , title(title)
    , configPath(PathText::settingsFile(configPath, staticMetaObject.className()))
    , ifDir(ifDir)
    , buttonSize(buttonSize)
{
    widgetInit();
}

void QDirLoadFrame::widgetInit()
{
    hBoxLayout = new QHBoxLayout(this);
    lineEdit = new QLineEdit_Can_Drop(this, title, configPath);
    pubutton = new QPushButton_Can_Return_Path(this, title, ifDir, configPath);
    if (buttonSize > 0)
        pubutton->setFixedWidth(buttonSize);
    connect(pubutton, &QPushButton_Can_Return_Path::returnPath, this, &QDirLoadFrame::Slot_pubutton_returnPath);
    hBoxLayout->setContentsMargins(0, 0, 0, 0);
    hBoxLayout->addWidget(lineEdit);
    hBoxLayout->addWidget(pubutton);
}

void QDirLoadFrame::Slot_pubutton_returnPath(const QString &path)
{
    // The dialog has already remembered the path; setText does not count as
    // finished editing, so the field does not save it a second time.
    lineEdit->setText(path);
}
