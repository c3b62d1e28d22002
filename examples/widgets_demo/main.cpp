// One window with each reusable widget. Settings and logs go to ./config
// and ./Log under the working folder, so run it from a scratch folder.
//
//   widgets_demo                      the window
//   widgets_demo --popup completer    ... with the history pop-up opened by a Tab
//   widgets_demo --popup browser      ... with the browser's context menu open
//   widgets_demo --popup log          ... with the log view's context menu open

#include "widgets/PublicWidget.h"

#include "public/Public_ConfigOp.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A first run starts with a few remembered texts, so that there is
// something to complete.
void seedHistory()
{
    // The section is left alone when the first element of what is read for it is true, so a later
    // run does not write over remembered texts. Otherwise the entries go in under the keys "0" to
    // "3".
    const QString file = QStringLiteral("./config/QLineEditFrame/LineEditWithHistory.ini");
    Public_ConfigOp history(file);
    if (history.ReadAllBySection(QStringLiteral("服务器地址")).value(0).toBool())
        return;
    const QStringList entries{QStringLiteral("192.168.1.10"), QStringLiteral("192.168.1.20"),
                              QStringLiteral("文件服务器.local"), QStringLiteral("localhost")};
    for (int i = 0; i < entries.size(); ++i)
        history.SetConfig(QStringLiteral("服务器地址"), QString::number(i), entries.at(i));
    history.SaveAll();
}

// The event goes to the viewport because a scroll area gets its mouse and context menu events
// through that child. The position is in viewport coordinates, and the global one is derived from
// it. sendEvent delivers before it returns, so the event can live on the stack.
void openContextMenu(QAbstractScrollArea *view)
{
    const QPoint pos(40, 30);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
}

// The box starts without a parent. Its layout makes the content a child of the box, and adding the
// box to the window's layout makes it a child of the window in turn.
QGroupBox *group(const QString &title, QWidget *content)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int popupAt = args.indexOf(QStringLiteral("--popup"));
    // Index 0 is the program itself and -1 means the option is absent. When --popup is the last
    // argument, value() gives an empty string and no pop-up opens.
    const QString popup = popupAt > 0 ? args.value(popupAt + 1) : QString();

    seedHistory();

    // Declared after the application object, so the window and the widgets it has taken over are
    // destroyed first, as Qt requires.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tarvel widgets"));
    auto *layout = new QVBoxLayout(&window);

    layout->addWidget(group(QStringLiteral("QDirLoadFrame"),
                            new QDirLoadFrame(nullptr, QStringLiteral("选取文件夹"), 90, QStringLiteral(".\\config"), true)));
    // Given the same text as the section that seedHistory fills, which is why the seeding runs
    // before this.
    auto *historyFrame = new QLineEditFrame(nullptr, QStringLiteral("服务器地址"));
    layout->addWidget(group(QStringLiteral("QLineEditFrame (LineEditWithHistory)"), historyFrame));
    auto *complete = new LineEditWithComplete(nullptr, {QStringLiteral("pdf"), QStringLiteral("txt"),
                                                        QStringLiteral("doc"), QStringLiteral("docx")});
    complete->setPlaceholderText(QStringLiteral("pdf / txt / doc / docx"));
    layout->addWidget(group(QStringLiteral("LineEditWithComplete"), complete));

    auto *browser = new QTextBrowserCanClear(nullptr, 100);
    for (int i = 1; i <= 5; ++i)
        browser->newAppend(QStringLiteral("浏览器第 %1 行 / browser line %1").arg(i));
    layout->addWidget(group(QStringLiteral("QTextBrowserCanClear"), browser));

    auto *logView = new QTextEdit_SetMaxLine_Clear_Log(nullptr, 100, true, QStringLiteral("./Log/"));
    logView->newAppend(QStringLiteral("日志视图: 每行也写入 %1").arg(logView->logFilePath()));
    logView->newAppend(QStringLiteral("log view line 2"));
    layout->addWidget(group(QStringLiteral("QTextEdit_SetMaxLine_Clear_Log"), logView));

    auto *warn = new QPushButton(QStringLiteral("ShowWarning"));
    // With the window as context object, the connection ends when the window does, so the captured
    // reference cannot outlive it.
    QObject::connect(warn, &QPushButton::clicked, &window,
                     [&window] { ShowWarning(&window, QStringLiteral("这是一个警告")); });
    layout->addWidget(warn);

    window.resize(560, 640);
    window.show();

    // The delay lets the event loop start and the window appear before a pop-up is placed on it.
    // The lambda copies the pointers and the option text.
    QTimer::singleShot(500, &window, [=] {
        if (popup == QLatin1String("completer")) {
            QWidget *field = historyFrame->findChild<LineEditWithHistory *>();
            field->setFocus();
            // A synthetic key press sent straight to the field, so it arrives whichever window is
            // active.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(field, &tab);
        } else if (popup == QLatin1String("browser")) {
            openContextMenu(browser);
        } else if (popup == QLatin1String("log")) {
            openContextMenu(logView);
        }
    });
    return app.exec();
}
