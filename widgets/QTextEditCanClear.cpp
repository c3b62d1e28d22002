#include "QTextEditCanClear.h"

#include "AppendBatch_p.h"
#include "LogLine_p.h"
#include "public/PathUtil.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

QTextEditCanClear::QTextEditCanClear(QWidget *parent, int maxLogLine)
    : QTextBrowser(parent)
    , m_batch(new AppendBatch(this))
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &QTextEditCanClear::popMenu);
    document()->setMaximumBlockCount(maxLogLine);
}

void QTextEditCanClear::appendLine(const QString &text)
{
    m_batch->append(text);
}

void QTextEditCanClear::flush()
{
    m_batch->flush();
}

void QTextEditCanClear::popMenu(const QPoint &pos)
{
    auto *RightClickedMenu = new QMenu(this);
    RightClickedMenu->move(mapToGlobal(pos));

    auto *Aciton_delete = new QAction(QStringLiteral("清屏"), this);
    connect(Aciton_delete, &QAction::triggered, this, &QTextEditCanClear::Slot_Aciton_delete_ClearScreen);
    auto *Aciton_openSelectedPath = new QAction(QStringLiteral("打开选中路径"), this);
    connect(Aciton_openSelectedPath, &QAction::triggered, this, &QTextEditCanClear::Slot_Aciton_openSelectedPath);

    RightClickedMenu->addAction(Aciton_delete);
    RightClickedMenu->addAction(Aciton_openSelectedPath);

    // Offered only for a line that names something there, so that the
    // entry itself says whether the line is a path.
    const QTextCursor cursor = textCursor();
    const QString named = LogLine::existingPath(cursor.hasSelection() ? cursor.selectedText() : lineAt(pos));
    QAction *Aciton_openFolder = nullptr;
    if (!named.isEmpty()) {
        Aciton_openFolder = new QAction(QStringLiteral("打开所在文件夹"), this);
        connect(Aciton_openFolder, &QAction::triggered, this, [named] { showInFolder(named); });
        RightClickedMenu->addAction(Aciton_openFolder);
    }
    const QList<QAction *> ownActions = actions();
    if (!ownActions.isEmpty()) {
        RightClickedMenu->addSeparator();
        RightClickedMenu->addActions(ownActions);
    }

    // Built anew at every request, so release what was made for it once the
    // menu is gone; otherwise a long session collects them as children of
    // the view. deleteLater, because a chosen action fires only after the
    // menu has hidden. The view's own actions stay with their owner.
    connect(RightClickedMenu, &QMenu::aboutToHide, RightClickedMenu, [=] {
        Aciton_delete->deleteLater();
        Aciton_openSelectedPath->deleteLater();
        if (Aciton_openFolder)
            Aciton_openFolder->deleteLater();
        RightClickedMenu->deleteLater();
    });
    RightClickedMenu->show();
}

// The lines still waiting were given before the clearing: they go too.
void QTextEditCanClear::Slot_Aciton_delete_ClearScreen()
{
    m_batch->flush();
    clear();
}

void QTextEditCanClear::Slot_Aciton_openSelectedPath()
{
    openFile(LogLine::trimmed(textCursor().selectedText()));
}

void QTextEditCanClear::mousePressEvent(QMouseEvent *event)
{
    emit MousePressSignal(event);
    QTextBrowser::mousePressEvent(event);
}

// The base selects the word first, as it would anyway; a line that names
// nothing is warned about, as the path actions do, so that a double click
// is never silently ignored.
void QTextEditCanClear::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTextBrowser::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QString line = lineAt(event->pos());
    const QString named = LogLine::existingPath(line);
    if (!named.isEmpty()) {
        showInFolder(named);
        return;
    }
    const QStringList tried = LogLine::candidates(line);
    if (!tried.isEmpty())
        showInFolder(tried.last());
}

QString QTextEditCanClear::lineAt(const QPoint &viewportPos) const
{
    const QTextBlock block = cursorForPosition(viewportPos).block();
    const QRectF area = document()->documentLayout()->blockBoundingRect(block);
    const qreal y = viewportPos.y() + verticalScrollBar()->value();
    return y >= area.top() && y < area.bottom() ? block.text() : QString();
}

void QTextEditCanClear::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return) {
        emit KeyPressSignal(event->key());
        return;
    }
    QTextBrowser::keyPressEvent(event);
}
