#include "ShowWarning.h"

#include <QMessageBox>

void ShowWarning(QWidget *parent, const QString &message)
{
    QMessageBox::warning(parent, QStringLiteral("Warning"), message, QMessageBox::Yes);
}
