#include "QLineEdit_Can_Drop.h"

#include "public/Logger.h"
#include "public/Public_ConfigOp.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

const QString globalSection = QStringLiteral("Global");
const QString autoLoadKey = QStringLiteral("ifAutoLoad");
const QString pathKey = QStringLiteral("path");

// A path is stored with every "%" doubled: the settings dialect expands
// "%%" back to one "%" on reading and refuses a lone "%", so a path such as
// ".../50%.doc" would otherwise never be remembered.
QString escapePercent(QString text)
{
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// A dropped item counts when it names a local file or folder; a network
// share (a URL with a host) or any other scheme does not.
bool isLocalDrop(const QUrl &url)
{
    return url.isLocalFile() && url.host().isEmpty() && !url.toLocalFile().isEmpty();
}

} // namespace

QLineEdit_Can_Drop::QLineEdit_Can_Drop(QWidget *parent, const QString &title, const QString &configPath)
    : QLineEdit(parent)
    , configPath(configPath)
    , title(title)
{
    setAcceptDrops(true);
    connect(this, &QLineEdit::editingFinished, this, &QLineEdit_Can_Drop::savePath);
    ifAutoLoad = true;
    loadConfig();
}

void QLineEdit_Can_Drop::loadConfig()
{
    Public_ConfigOp config(configPath);
    // A key without a value reads as no setting and is written anew.
    if (!config.readEntry(globalSection, autoLoadKey, ifAutoLoad))
        config.SaveConfig(globalSection, autoLoadKey, QStringLiteral("True"));
    if (!ifAutoLoad)
        return;

    QString path;
    if (config.readEntry(title, pathKey, path))
        setText(path);
    else
        logger.warning(QStringLiteral("读取路径失败:%1").arg(title));
}

void QLineEdit_Can_Drop::savePath()
{
    saveText(text());
}

void QLineEdit_Can_Drop::saveText(const QString &text)
{
    Public_ConfigOp(configPath).SaveConfig(title, pathKey, escapePercent(text));
}

void QLineEdit_Can_Drop::dragEnterEvent(QDragEnterEvent *e)
{
    e->accept();
}

void QLineEdit_Can_Drop::dragLeaveEvent(QDragLeaveEvent *e)
{
    e->accept();
}

void QLineEdit_Can_Drop::dropEvent(QDropEvent *e)
{
    QStringList paths;
    const QList<QUrl> urls = e->mimeData()->urls();
    for (const QUrl &url : urls) {
        if (isLocalDrop(url))
            paths << url.toLocalFile();
    }
    if (paths.size() != 1)
        return;
    setText(paths.first());
    saveText(paths.first());
    // The event is left unaccepted on purpose: the drag source must not take
    // a taken drop as a finished move and remove its file.
}
