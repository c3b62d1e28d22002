#include "WriterUi.h"

#include "public/FsPath.h"

#include <QDir>

QString WriterUi::folder(const QString &programDir)
{
    return QDir::cleanPath(programDir + QStringLiteral("/../share/config/soffice.cfg/modules/swriter/ui"));
}

bool WriterUi::isInstalled(const QString &programDir)
{
    const QDir ui(fsPath(folder(programDir)));
    return ui.exists() && !ui.isEmpty(QDir::Files | QDir::NoDotAndDotDot);
}
