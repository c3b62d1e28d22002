/*
 * Turns button presses into conversion jobs and runs them one at a time, each on its own
 * TransThread. A press hands startOrQueue() a path or a folder's files with a target type, and the
 * job starts at once or waits in pendingJobs. When its thread ends, Slot_jobFinished() frees it
 * and starts the next, or closes the window if a close was waiting. The job state (thd,
 * pendingJobs, closeRequested) belongs to the window's thread and has no lock; jobs reach it
 * through queued signals.
 */
#include "TarvelFormat.h"

#include "fileTpye.h"
#include "TransThread.h"
#include "public/FsPath.h"
#include "public/PathText.h"
#include "public/PathUtil.h"
#include "public/Public_ConfigOp.h"
#include "widgets/LogTab.h"
#include "widgets/QLineEdit_Can_Drop.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The folder part of a file path: the text before its last separator, with
// the separators at its end removed.
QString folderOf(const QString &filePath)
{
    // Null means the path has no folder part: "a.doc" lies in the working folder, hence ".".
    const QString folder = PathText::parentText(filePath);
    return folder.isNull() ? QStringLiteral(".") : folder;
}

} // namespace

TarvelFormat::TarvelFormat(QWidget *parent)
    : QWidget(parent)
{
    thd = nullptr;
    // Must end with a separator, since file names are simply appended to it, and must be set
    // before readConfig() and widgetInit(), which both use it.
    configPath = QStringLiteral(".\\config\\");
    txtEncoding = 65001;
    readConfig();
    widgetInit();
    signalInit();
}

TarvelFormat::~TarvelFormat()
{
    // The window can go without a close event (the event loop ended some
    // other way); a job's thread must still never outlive its object.
    pendingJobs.clear();
    if (jobRunning()) {
        // The job looks for this request between documents, so wait() blocks the window's thread
        // until run() has returned.
        thd->requestInterruption();
        thd->wait();
    }
}

void TarvelFormat::readConfig()
{
    Public_ConfigOp config(configPath + QStringLiteral("config.ini"));
    config.readEntry(QStringLiteral("txt"), QStringLiteral("encoding"), txtEncoding);
    config.readEntry(QStringLiteral("engine"), QStringLiteral("docTimeout"), docTimeout);
}

void TarvelFormat::widgetInit()
{
    auto *mainLayout = new QVBoxLayout(this);
    frameInput = new QFrame(this);
    edit_FilePath = new QLineEdit_Can_Drop(this, QStringLiteral("file"), configPath + QStringLiteral("path.ini"));
    pushbutton_toText = new QPushButton(QStringLiteral("转成txt"), this);

    auto *formLayout = new QFormLayout(frameInput);
    formLayout->addRow(QStringLiteral("文件(夹)路径"), edit_FilePath);

    pushbutton_toDocx = new QPushButton(QStringLiteral("转成Docx"), this);
    pushbutton_toDoc = new QPushButton(QStringLiteral("转成Doc"), this);
    pushbutton_toPdf = new QPushButton(QStringLiteral("转成pdf"), this);
    pushbutton_docToText = new QPushButton(QStringLiteral("文件夹中doc转成txt"), this);
    pushbutton_docxToText = new QPushButton(QStringLiteral("文件夹中docx转成txt"), this);
    pushbutton_docTodocx = new QPushButton(QStringLiteral("文件夹中doc转成docx"), this);
    pushbutton_docxTodoc = new QPushButton(QStringLiteral("文件夹中docx转成doc"), this);
    pushbutton_docToPdf = new QPushButton(QStringLiteral("文件夹中doc转成pdf"), this);
    pushbutton_docxToPdf = new QPushButton(QStringLiteral("文件夹中docx转成pdf"), this);

    logTab = new LogTab(this, 500, configPath, true);

    mainLayout->addWidget(frameInput);
    // This list sets the order on screen. A new button needs an entry here and a connection in
    // signalInit().
    for (QPushButton *button : {pushbutton_toText, pushbutton_toDocx, pushbutton_toDoc, pushbutton_toPdf,
                                pushbutton_docToText, pushbutton_docxToText, pushbutton_docTodocx,
                                pushbutton_docxTodoc, pushbutton_docToPdf, pushbutton_docxToPdf})
        mainLayout->addWidget(button);
    mainLayout->addWidget(logTab);

    resize(600, 400);
}

void TarvelFormat::signalInit()
{
    // The types are captured by value because the connections outlive this call; the path is read
    // from the field at each press.
    const auto single = [this](QPushButton *button, const QString &newType) {
        connect(button, &QPushButton::clicked, this, [this, newType] { trans(edit_FilePath->text(), newType); });
    };
    const auto folder = [this](QPushButton *button, const QString &oldType, const QString &newType) {
        connect(button, &QPushButton::clicked, this, [this, oldType, newType] { transAll(oldType, newType); });
    };
    single(pushbutton_toText, fileTpye::txt);
    single(pushbutton_toDocx, fileTpye::docx);
    single(pushbutton_toDoc, fileTpye::doc);
    single(pushbutton_toPdf, fileTpye::pdf);
    // The source suffix carries its dot, the target type does not: the job puts the dot in when it
    // composes the output name.
    folder(pushbutton_docToText, QStringLiteral(".doc"), fileTpye::txt);
    folder(pushbutton_docxToText, QStringLiteral(".docx"), fileTpye::txt);
    folder(pushbutton_docTodocx, QStringLiteral(".doc"), fileTpye::docx);
    folder(pushbutton_docxTodoc, QStringLiteral(".docx"), fileTpye::doc);
    folder(pushbutton_docToPdf, QStringLiteral(".doc"), fileTpye::pdf);
    folder(pushbutton_docxToPdf, QStringLiteral(".docx"), fileTpye::pdf);
}

void TarvelFormat::trans(const QString &filePath, const QString &newType)
{
    // A path that does not exist is not caught here; the job skips it without a message.
    startOrQueue(QStringList{filePath}, newType);
}

void TarvelFormat::transAll(const QString &oldType, const QString &newType)
{
    const QString text = edit_FilePath->text();
    const QFileInfo info(fsPath(text));
    QString folder;
    if (info.isDir()) {
        folder = text;
    } else if (info.isFile()) {
        // A file stands for its whole folder: "C:/docs/a.doc" selects the matching files in
        // "C:/docs".
        folder = folderOf(text);
    } else {
        logError(QStringLiteral("不是文件夹，也不是文件"));
        return;
    }
    startOrQueue(getFiles(folder, oldType), newType);
}

void TarvelFormat::logInfo(const QString &msg)
{
    logTab->Info(msg);
}

void TarvelFormat::logError(const QString &msg)
{
    logTab->Info(msg, QStringLiteral("#ff0000"));
    logTab->Error(msg);
}

bool TarvelFormat::jobRunning() const
{
    // Turns false as soon as the thread ends, which can be before Slot_jobFinished() has been
    // handled.
    return thd && !thd->isFinished();
}

void TarvelFormat::startOrQueue(const QStringList &filePathList, const QString &newType)
{
    if (closeRequested)
        return;
    const PendingJob job{filePathList, newType};
    // The queue is checked too, so that a press in that gap cannot overtake jobs already waiting.
    if (jobRunning() || !pendingJobs.isEmpty())
        pendingJobs.enqueue(job);
    else
        startJob(job);
}

void TarvelFormat::startJob(const PendingJob &job)
{
    auto *next = new TransThread(job.filePathList, job.newType, txtEncoding);
    // Values below 1 are ignored and large ones capped by the job, so the configured number is
    // passed on unchecked.
    next->setDocTimeout(docTimeout);
    thd = next;
    // Emitted from the job's thread, so delivery is queued and the log widgets are touched only on
    // their own thread.
    connect(next, &TransThread::errorSignal, this, &TarvelFormat::logError);
    connect(next, &TransThread::infoSignal, this, &TarvelFormat::logInfo);
    // Queued: the job's last messages, also queued, are handled before the
    // next job starts, and the thread has returned before its object goes.
    connect(next, &QThread::finished, this, &TarvelFormat::Slot_jobFinished, Qt::QueuedConnection);
    next->start();
}

void TarvelFormat::Slot_jobFinished()
{
    auto *done = qobject_cast<TransThread *>(sender());
    if (done) {
        done->wait();
        // Deferred, so that `done` can still be compared with thd below.
        done->deleteLater();
    }
    // A press between the thread's end and this call may have started a new job; thd then points
    // to that one and must be kept.
    if (done == thd)
        thd = nullptr;
    if (closeRequested) {
        // Comes back through closeEvent(), which now finds no running job and accepts.
        close();
        return;
    }
    if (!pendingJobs.isEmpty() && !jobRunning())
        startJob(pendingJobs.dequeue());
}

void TarvelFormat::closeEvent(QCloseEvent *event)
{
    pendingJobs.clear();
    if (!jobRunning()) {
        event->accept();
        return;
    }
    // Let the job end its current file and quit its engine; the window closes
    // when it has finished. Hidden meanwhile, so the user sees the close.
    closeRequested = true;
    thd->requestInterruption();
    event->ignore();
    hide();
}
