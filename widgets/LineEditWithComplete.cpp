#include "LineEditWithComplete.h"

#include "LineEditCompletion_p.h"

#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

LineEditWithComplete::LineEditWithComplete(QWidget *parent, const QStringList &inputList, const QString &configPath,
                                           const QString &qssFilePath)
    : QLineEdit(parent)
    , inputList(inputList)
    , configPath(configPath)
    , qssFilePath(qssFilePath)
{
    widgetInit();
}

void LineEditWithComplete::widgetInit()
{
    completer = LineEditCompletion::makeCompleter(this, inputList, &listModel);
    connect(completer, QOverload<const QString &>::of(&QCompleter::activated), this,
            &LineEditWithComplete::Slot_completer_activated, Qt::QueuedConnection);
    setCompleter(completer);
}

void LineEditWithComplete::setInputList(const QStringList &list)
{
    inputList = list;
    listModel->setStringList(inputList);
}

void LineEditWithComplete::Slot_completer_activated(const QString &)
{
    completer->setCompletionMode(QCompleter::PopupCompletion);
}

bool LineEditWithComplete::event(QEvent *e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab) {
        LineEditCompletion::showAllOnTab(this, completer, listModel, inputList);
        e->accept();
        return true;
    }
    return QLineEdit::event(e);
}
