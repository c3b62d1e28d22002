#include "QLineEditFrame.h"

#include "LineEditCompletion_p.h"
#include "LineEditWithHistory.h"

#include "public/Logger.h"
#include "public/PathText.h"
#include "public/Public_ConfigOp.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
const QString nameKey = QStringLiteral("name");
}

QLineEditFrame::QLineEditFrame(QWidget *parent, const QString &title, const QString &configPath)
    : QFrame(parent)
    , title(title)
    , configPath(PathText::settingsFile(configPath, staticMetaObject.className()))
{
    widgetInit();
    loadConfig();
}

QLineEditFrame::~QLineEditFrame()
{
    // Here the children still exist; QWidget's destructor deletes them next.
    Exit();
}

void QLineEditFrame::widgetInit()
{
    label_name = new QLabel(title, this);
    lineEdit = new LineEditWithHistory(this, title);
    connect(lineEdit, &QLineEdit::editingFinished, this, &QLineEditFrame::saveConfig);
    widgetList = {label_name, lineEdit};
    hBoxLayout = new QHBoxLayout(this);
    hBoxLayout->addWidget(label_name);
    hBoxLayout->addWidget(lineEdit);
}

void QLineEditFrame::loadConfig()
{
    Public_ConfigOp config(configPath);
    const ConfigResult name = config.ReadConfig(title, nameKey, QStringLiteral("str"));
    if (name.value(0).toBool())
        lineEdit->setText(name.value(1).toString());
    else
        logger.warning(QStringLiteral("读取路径失败:%1").arg(title));
}

void QLineEditFrame::saveConfig()
{
    Public_ConfigOp(configPath).SaveConfig(title, nameKey, LineEditCompletion::escapePercent(lineEdit->text()));
}

void QLineEditFrame::Exit()
{
    // Children without an Exit slot (the label) are passed over; the
    // children's Exit report their failures themselves and throw nothing.
    for (QWidget *widget : qAsConst(widgetList)) {
        if (widget->metaObject()->indexOfMethod("Exit()") >= 0)
            QMetaObject::invokeMethod(widget, "Exit", Qt::DirectConnection);
    }
}
