#include "QPushButton_Can_Return_Path.h"

#include "public/Public_ConfigOp.h"

QPushButton_Can_Return_Path::QPushButton_Can_Return_Path(QWidget *parent, const QString &title, bool ifDir,
                                                         const QString &configPath)
    : QPushButton(parent)
    , title(title)
    , ifDir(ifDir)
    , configPath(configPath)
{
    setText(title);
    connect(this, &QPushButton::clicked, this, &QPushButton_Can_Return_Path::getPath);
}

void QPushButton_Can_Return_Path::getPath()
{
    // A fresh store each time: the field beside this button may have saved a
    // typed or dropped path since the last click, and that is where to start.
    Public_ConfigOp config(configPath);
    const QString path = config.OldPathReadAndNewPathSave(title, QStringLiteral("path"), ifDir);
    if (!path.isEmpty())
        emit returnPath(path);
}
