#include "LineEditWithHistory.h"

#include "LineEditCompletion_p.h"

#include "public/FsPath.h"
#include "public/IniError.h"
#include "public/Logger.h"
#include "public/Public_ConfigOp.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QKeyEvent>
#include <QSet>
#include <QStringListModel>
#include <QTextCodec>

namespace {

const QString historyFileName = QStringLiteral("LineEditWithHistory.ini");

QString historyFile(const QWidget *parent, const QString &configPath)
{
    if (configPath.isEmpty()) {
        if (!parent)
            return QStringLiteral("./config/") + historyFileName;
        return QStringLiteral("./config/%1/").arg(QLatin1String(parent->metaObject()->className()))
            + historyFileName;
    }
    const int cut = qMax(configPath.lastIndexOf(QLatin1Char('/')), configPath.lastIndexOf(QLatin1Char('\\')));
    if (configPath.mid(cut + 1).contains(QLatin1Char('.')))
        return configPath;
    return configPath + QLatin1Char('/') + historyFileName;
}

} // namespace

LineEditWithHistory::LineEditWithHistory(QWidget *parent, const QString &title, const QString &configPath,
                                         const QString &qssFilePath)
    : QLineEdit(parent)
    , title(title)
    , sectionName(title)
    , configPath(historyFile(parent, configPath))
    , qssFilePath(qssFilePath)
{
    HistoryListChanged = false;
    inputList.clear();
    loadHistory();
    widgetInit();
}

void LineEditWithHistory::loadHistory()
{
    Public_ConfigOp config(configPath);
    const ConfigResult pairs = config.ReadAllBySection(sectionName);
    if (!pairs.value(0).toBool()) {
        logger.info(pairs.value(1).toString());
        return;
    }
    const QVariantList items = pairs.value(1).toList();
    QSet<QString> seen;
    seen.reserve(items.size());
    for (const QVariant &item : items) {
        const QString value = item.toStringList().value(1);
        if (value.isEmpty() || seen.contains(value))
            continue;
        seen.insert(value);
        inputList.append(value);
    }
}

void LineEditWithHistory::widgetInit()
{
    completer = LineEditCompletion::makeCompleter(this, inputList, &listModel);
    connect(completer, QOverload<const QString &>::of(&QCompleter::activated), this,
            &LineEditWithHistory::Slot_completer_activated, Qt::QueuedConnection);

    QFile qss(fsPath(qssFilePath));
    if (qss.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = qss.readAll();
        if (qss.error() == QFileDevice::NoError)
            completer->popup()->setStyleSheet(QTextCodec::codecForLocale()->toUnicode(bytes));
        else
            logger.info(QStringLiteral("读取QSS文件失败") + qss.errorString());
    } else {
        logger.info(QStringLiteral("读取QSS文件失败") + qss.errorString());
    }

    setCompleter(completer);
    connect(this, &QLineEdit::returnPressed, this, &LineEditWithHistory::Slot_updateHistoryModule);
}

void LineEditWithHistory::Exit()
{
    saveHistory();
}

void LineEditWithHistory::saveHistory()
{
    if (!HistoryListChanged)
        return;
    Public_ConfigOp config(configPath);
    // The section is rebuilt in memory and the file written once: a long
    // history saved key by key would rewrite the whole file per entry. The
    // store writes through QSaveFile, so a failed write keeps the old file.
    config.RemoveSection(sectionName);
    for (int i = 0; i < inputList.size(); ++i)
        config.SetConfig(sectionName, QString::number(i), LineEditCompletion::escapePercent(inputList.at(i)));
    try {
        config.SaveAll();
    } catch (const IniError &error) {
        logger.error(error.text());
    }
}

void LineEditWithHistory::updateHistory()
{
    const QString current = text();
    if (!current.isEmpty() && !inputList.contains(current)) {
        inputList.append(current);
        historyChanged();
    }
    sendElement();
}

void LineEditWithHistory::deleteEle(const QString &text)
{
    if (inputList.removeOne(text))
        historyChanged();
}

void LineEditWithHistory::historyChanged()
{
    listModel->setStringList(inputList);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    HistoryListChanged = true;
}

void LineEditWithHistory::sendElement()
{
    emit elementSelected(text());
}

void LineEditWithHistory::Slot_updateHistoryModule()
{
    updateHistory();
}

void LineEditWithHistory::Slot_completer_activated(const QString &)
{
    // Delivered queued: the completer has put the chosen entry into the
    // field by now, so the field's text is what was chosen.
    completer->setCompletionMode(QCompleter::PopupCompletion);
    sendElement();
}

bool LineEditWithHistory::event(QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        if (key->key() == Qt::Key_Tab) {
            LineEditCompletion::showAllOnTab(this, completer, listModel, inputList);
            // Handled in every case: Tab never moves the focus out of the field.
            e->accept();
            return true;
        }
        if (key->key() == Qt::Key_Delete)
            deleteEle(text());
    }
    return QLineEdit::event(e);
}
