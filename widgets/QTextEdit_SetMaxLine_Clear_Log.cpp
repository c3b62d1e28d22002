#include "QTextEdit_SetMaxLine_Clear_Log.h"

#include "CappedView_p.h"

#include "public/FsPath.h"
#include "public/Logger.h"
#include "public/PathUtil.h"

#include <QAction>
#include <QDate>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextCodec>

namespace {
const QString savingOnText = QStringLiteral("取消保存日志");
const QString savingOffText = QStringLiteral("保存日志");
} // namespace

QTextEdit_SetMaxLine_Clear_Log::QTextEdit_SetMaxLine_Clear_Log(QWidget *parent, int maxTextLine, bool ifLog,
                                                               const QString &savedLogPath,
                                                               const QString &logSaveFileName, int logMaxSize)
    : QTextEdit(parent)
    , maxTextLine(maxTextLine)
    , ifLog(ifLog)
    , logMaxSize(logMaxSize > 0 ? logMaxSize : 1048576)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &QTextEdit_SetMaxLine_Clear_Log::popMenu);
    ifSaveLog = ifLog;

    this->savedLogPath = checkPath(savedLogPath);
    const QDate today = QDate::currentDate();
    const QString name = logSaveFileName.isEmpty()
        ? QString::asprintf("%04d_%02d_%02d", today.year(), today.month(), today.day())
        : logSaveFileName;
    // The date is fixed here: a view open past midnight keeps its first file.
    this->logSaveFileName = this->savedLogPath + name + QStringLiteral(".log");

    Aciton_ifLog = new QAction(ifSaveLog ? savingOnText : savingOffText, this);
    connect(Aciton_ifLog, &QAction::triggered, this, &QTextEdit_SetMaxLine_Clear_Log::Slot_Aciton_ifLog);
    Aciton_ClearScreen = new QAction(QStringLiteral("清屏"), this);
    connect(Aciton_ClearScreen, &QAction::triggered, this, &QTextEdit_SetMaxLine_Clear_Log::Slot_Aciton_ClearScreen);
    document()->setMaximumBlockCount(maxTextLine);
}

int QTextEdit_SetMaxLine_Clear_Log::getCurrentLineNum() const
{
    return CappedView::cursorLine(textCursor());
}

void QTextEdit_SetMaxLine_Clear_Log::newAppend(const QString &text)
{
    if (ifSaveLog)
        writeLog(text);
    append(text);
}

void QTextEdit_SetMaxLine_Clear_Log::writeLog(const QString &text)
{
    QString entry = text;
    entry.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    entry += QLatin1Char('\r');
    const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(entry);

    QFile file(fsPath(logSaveFileName));
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size()
        && file.flush();
    if (written || logFailureReported)
        return;
    // Once per view: a full disk would otherwise add a warning per line.
    logFailureReported = true;
    logger.warning(QStringLiteral("无法写入日志文件[%1]:%2").arg(logSaveFileName, file.errorString()));
}

void QTextEdit_SetMaxLine_Clear_Log::popMenu(const QPoint &pos)
{
    auto *menu = new QMenu(this);
    menu->move(mapToGlobal(pos));
    menu->addAction(Aciton_ClearScreen);
    menu->addAction(Aciton_ifLog);
    // The actions belong to the view and outlive the menu; the menu itself
    // is made per request and goes once it is closed.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->show();
}

void QTextEdit_SetMaxLine_Clear_Log::Slot_Aciton_ifLog()
{
    ifSaveLog = !ifSaveLog;
    Aciton_ifLog->setText(ifSaveLog ? savingOnText : savingOffText);
}

void QTextEdit_SetMaxLine_Clear_Log::Slot_Aciton_ClearScreen()
{
    clear();
}

void QTextEdit_SetMaxLine_Clear_Log::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return) {
        emit KeyPressSignal(event->key());
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void QTextEdit_SetMaxLine_Clear_Log::mousePressEvent(QMouseEvent *event)
{
    emit MousePressSignal(event);
    QTextEdit::mousePressEvent(event);
}
