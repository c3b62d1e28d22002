#include "TarvelFormat.h"

#include "job/ConfigFolder.h"
#include "ConversionQueue.h"
#include "ProgressText.h"
#include "job/fileTpye.h"
#include "engine/DefaultOfficeEngine.h"
#include "public/FsPath.h"
#include "public/PathText.h"
#include "public/PathUtil.h"
#include "public/Public_ConfigOp.h"
#include "widgets/LogTab.h"
#include "widgets/QLineEdit_Can_Drop.h"
#include "widgets/QPushButton_Can_Return_Path.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

// The folder part of a file path: the text before its last separator, with
// the separators at its end removed.
QString folderOf(const QString &filePath)
{
    const QString folder = PathText::parentText(filePath);
    return folder.isNull() ? QStringLiteral(".") : folder;
}

// The path a field's text names: as typed, or pasted with the quotes a file
// manager's "copy path" or a shell adds around it, or as a file:// address.
QString pathNamedBy(const QString &text)
{
    QString path = text.trimmed();
    if (path.size() >= 2 && (path.front() == QLatin1Char('"') || path.front() == QLatin1Char('\''))
        && path.back() == path.front())
        path = path.mid(1, path.size() - 2);
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return path;
}

const QString noPathText = QStringLiteral("请输入文件或文件夹路径");

QString missingText(const QString &path)
{
    return QStringLiteral("不存在：") + PathText::display(path);
}

// How long a batch's outcome stays on the progress bar.
const int outcomeShownMs = 5000;

const QString appTitle = QStringLiteral("Tarvel");

// The path field's section in path.ini, shared by its pickers.
const QString pathSection = QStringLiteral("file");

// Where config.ini keeps the window's place and size.
const QString windowSection = QStringLiteral("TarvelFormat");
const QString geometryKey = QStringLiteral("geometry");

// Room for ten lines of the log under the buttons.
const QSize firstSize(640, 520);
// What a title bar and borders take around the window, before the window
// system has said.
const QSize frameRoom(16, 40);

// QProgressBar puts numbers in place of "%v", "%m" and "%p" and knows no
// escape: an invisible word joiner after each "%" keeps a file name such as
// "50%v.docx" as it is.
QString barFormat(QString text)
{
    return text.replace(QLatin1Char('%'), QStringLiteral("%\u2060"));
}

} // namespace

TarvelFormat::TarvelFormat(QWidget *parent, OfficeEngineFactory engineFactory)
    : QWidget(parent)
{
    // The first child, so that it is destroyed first: a job still running
    // then ends while the rest of the window is whole.
    queue = new ConversionQueue(std::move(engineFactory), this);
    configPath = configFolder();
    txtEncoding = 65001;
    readConfig();
    widgetInit();
    signalInit();
}

void TarvelFormat::readConfig()
{
    Public_ConfigOp config(configPath + QStringLiteral("config.ini"));
    config.readEntry(QStringLiteral("txt"), QStringLiteral("encoding"), txtEncoding);
    config.readEntry(QStringLiteral("engine"), QStringLiteral("docTimeout"), docTimeout);
    config.readEntry(QStringLiteral("engine"), QStringLiteral("engines"), engines);
    // "off" runs the engines unconfined, with a warning at each start;
    // anything else keeps them confined.
    QString sandbox = QStringLiteral("on");
    config.readEntry(QStringLiteral("engine"), QStringLiteral("sandbox"), sandbox);
    setSandboxEnabled(sandbox.trimmed().compare(QLatin1String("off"), Qt::CaseInsensitive) != 0);
    int skipDone = 0;
    config.readEntry(QStringLiteral("engine"), QStringLiteral("skipDone"), skipDone);
    ifSkipDone = skipDone != 0;
    config.readEntry(QStringLiteral("engine"), QStringLiteral("office"), office);
    // Numbers, as the other settings: 1 and 0 for yes and no.
    int comments = 1;
    int tagged = 1;
    int pdfa = 0;
    int updateFields = 0;
    int imageQuality = PdfOptions::DefaultImageQuality;
    int maxImageResolution = 0;
    config.readEntry(QStringLiteral("pdf"), QStringLiteral("comments"), comments);
    config.readEntry(QStringLiteral("pdf"), QStringLiteral("tagged"), tagged);
    config.readEntry(QStringLiteral("pdf"), QStringLiteral("pdfa"), pdfa);
    config.readEntry(QStringLiteral("pdf"), QStringLiteral("updateFields"), updateFields);
    config.readEntry(QStringLiteral("pdf"), QStringLiteral("imageQuality"), imageQuality);
    config.readEntry(QStringLiteral("pdf"), QStringLiteral("maxImageResolution"), maxImageResolution);
    pdfOptions.comments = comments != 0;
    pdfOptions.tagged = tagged != 0;
    // Fields are refreshed before a text export too.
    pdfOptions.updateFields = updateFields != 0;
    // Writing a plain PDF, or pictures as they are, instead would pass for
    // what was asked.
    if (pdfa < 0 || pdfa > PdfOptions::MaxPdfa) {
        pdfRefusal = QStringLiteral("config.ini 中 [pdf] pdfa=%1 无效：应为 0 到 3").arg(pdfa);
    } else if (imageQuality < 1 || imageQuality > 100) {
        pdfRefusal = QStringLiteral("config.ini 中 [pdf] imageQuality=%1 无效：应为 1 到 100").arg(imageQuality);
    } else if (maxImageResolution < 0 || maxImageResolution > PdfOptions::MaxImageResolution) {
        pdfRefusal = QStringLiteral("config.ini 中 [pdf] maxImageResolution=%1 无效：应为 0 到 %2")
                         .arg(maxImageResolution)
                         .arg(PdfOptions::MaxImageResolution);
    } else {
        pdfOptions.pdfa = pdfa;
        pdfOptions.imageQuality = imageQuality;
        pdfOptions.maxImageResolution = maxImageResolution;
        pdfRefusal = pdfOptionsRefusal(pdfOptions);
    }
    // Written back empty too, so that the file shows the setting: the store
    // writes back only defaults that are not empty.
    const ConfigResult output = config.ReadConfig(QStringLiteral("output"), QStringLiteral("folder"));
    if (output.value(0).toBool())
        outputFolder = output.value(1).toString();
    else if (output.value(2).toBool() || output.value(3).toBool())
        config.SaveConfig(QStringLiteral("output"), QStringLiteral("folder"), QString());
    queue->setDocTimeout(docTimeout);
    queue->setEngines(engines);
    queue->setOffice(office);
    queue->setPdfOptions(pdfOptions);
}

void TarvelFormat::widgetInit()
{
    auto *mainLayout = new QVBoxLayout(this);
    pathRowInit();
    pushbutton_toText = new QPushButton(QStringLiteral("转成txt"), this);
    pushbutton_toDocx = new QPushButton(QStringLiteral("转成Docx"), this);
    pushbutton_toDoc = new QPushButton(QStringLiteral("转成Doc"), this);
    pushbutton_toPdf = new QPushButton(QStringLiteral("转成pdf"), this);
    pushbutton_docToText = new QPushButton(QStringLiteral("文件夹中doc转成txt"), this);
    pushbutton_docxToText = new QPushButton(QStringLiteral("文件夹中docx转成txt"), this);
    pushbutton_docTodocx = new QPushButton(QStringLiteral("文件夹中doc转成docx"), this);
    pushbutton_docxTodoc = new QPushButton(QStringLiteral("文件夹中docx转成doc"), this);
    pushbutton_docToPdf = new QPushButton(QStringLiteral("文件夹中doc转成pdf"), this);
    pushbutton_docxToPdf = new QPushButton(QStringLiteral("文件夹中docx转成pdf"), this);

    progressBar = new QProgressBar(this);
    progressBar->setAlignment(Qt::AlignCenter);
    // Keeps its place while hidden, so that the stop button beside it does
    // not stretch across the window and nothing moves when a job starts.
    QSizePolicy barPolicy = progressBar->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    progressBar->setSizePolicy(barPolicy);
    progressBar->hide();
    pushbutton_stop = new QPushButton(QStringLiteral("停止"), this);
    pushbutton_stop->setEnabled(false);
    // Offered after a batch in which documents failed.
    pushbutton_retry = new QPushButton(QStringLiteral("重试失败的文档"), this);
    pushbutton_retry->hide();
    outcomeTimer = new QTimer(this);
    outcomeTimer->setObjectName(QStringLiteral("outcomeTimer"));
    outcomeTimer->setSingleShot(true);
    outcomeTimer->setInterval(outcomeShownMs);

    logTab = new LogTab(this, 500, configPath, true);

    mainLayout->addWidget(frameInput);
    mainLayout->addLayout(buttonGrid());
    auto *progressLayout = new QHBoxLayout;
    progressLayout->addWidget(progressBar, 1);
    progressLayout->addWidget(pushbutton_stop);
    progressLayout->addWidget(pushbutton_retry);
    mainLayout->addLayout(progressLayout);
    // The log is what a user reads during a long batch: every pixel the
    // window gains goes to it, the rows above keep their height.
    mainLayout->addWidget(logTab, 1);

    setWindowTitle(appTitle);
    restoreSavedGeometry();
}

void TarvelFormat::pathRowInit()
{
    frameInput = new QFrame(this);
    const QString pathSettings = configPath + QStringLiteral("path.ini");
    edit_FilePath = new QLineEdit_Can_Drop(this, pathSection, pathSettings);
    // Over the field's own section: a picked path is the field's remembered
    // one, and a typed one is where the next dialog starts. Two pickers
    // rather than one with a menu: either kind of path is one click away.
    pushbutton_pickFile = new QPushButton_Can_Return_Path(this, pathSection, false, pathSettings);
    pushbutton_pickFile->setText(QStringLiteral("文件…"));
    pushbutton_pickFolder = new QPushButton_Can_Return_Path(this, pathSection, true, pathSettings);
    pushbutton_pickFolder->setText(QStringLiteral("文件夹…"));

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(edit_FilePath, 1);
    pathRow->addWidget(pushbutton_pickFile);
    pathRow->addWidget(pushbutton_pickFolder);
    auto *formLayout = new QFormLayout(frameInput);
    // The window's own margin is enough: the field lines up with the buttons.
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addRow(QStringLiteral("文件(夹)路径"), pathRow);

    // Where the outputs go: the setting's value, whatever the field last
    // remembered on its own in its section; its picker starts where the
    // last pick was.
    edit_OutputPath = new QLineEdit_Can_Drop(this, QStringLiteral("output"), pathSettings);
    edit_OutputPath->setObjectName(QStringLiteral("edit_OutputPath"));
    edit_OutputPath->setText(outputFolder);
    edit_OutputPath->setPlaceholderText(QStringLiteral("输出文件夹（留空：与源文件相同）"));
    pushbutton_outputPath = new QPushButton_Can_Return_Path(this, QStringLiteral("output"), true, pathSettings);
    pushbutton_outputPath->setObjectName(QStringLiteral("pushbutton_outputPath"));
    pushbutton_outputPath->setText(QStringLiteral("文件夹…"));
    auto *outputRow = new QHBoxLayout;
    outputRow->addWidget(edit_OutputPath, 1);
    outputRow->addWidget(pushbutton_outputPath);
    formLayout->addRow(QStringLiteral("输出文件夹"), outputRow);
}

// The buttons in their order, row by row: the four for one file, then the
// six for a folder in two rows of three. Ten rows of buttons took the
// height the log needs.
QGridLayout *TarvelFormat::buttonGrid()
{
    // Twelve columns: a button for one file spans three, one for a folder
    // four, so that each row is split evenly.
    auto *grid = new QGridLayout;
    const QList<QPushButton *> singleFile{pushbutton_toText, pushbutton_toDocx, pushbutton_toDoc, pushbutton_toPdf};
    for (int i = 0; i < singleFile.size(); ++i)
        grid->addWidget(singleFile.at(i), 0, i * 3, 1, 3);
    const QList<QPushButton *> folder{pushbutton_docToText, pushbutton_docxToText, pushbutton_docTodocx,
                                      pushbutton_docxTodoc, pushbutton_docToPdf, pushbutton_docxToPdf};
    for (int i = 0; i < folder.size(); ++i)
        grid->addWidget(folder.at(i), 1 + i / 3, (i % 3) * 4, 1, 4);
    for (int column = 0; column < 12; ++column)
        grid->setColumnStretch(column, 1);
    return grid;
}

void TarvelFormat::restoreSavedGeometry()
{
    // Read without a default, so that a first start writes nothing: the key
    // appears when the window first closes.
    Public_ConfigOp config(configPath + QStringLiteral("config.ini"));
    QString saved;
    config.readEntry(windowSection, geometryKey, saved);
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(saved.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // restoreGeometry brings a window saved beyond this screen's edges (on
    // a screen that is gone, or a larger one) back to where its title bar
    // shows.
    if (!saved.isEmpty() && decoded && restoreGeometry(*decoded))
        return;
    // A small screen (1366×768 at 200 % holds 683×384) would leave the
    // window's bottom beyond its edge: there the log gives up lines.
    QSize size = firstSize;
    if (const QScreen *shownOn = screen())
        size = size.boundedTo(shownOn->availableGeometry().size() - frameRoom);
    resize(size.expandedTo(minimumSizeHint()));
}

void TarvelFormat::saveGeometryToConfig()
{
    // A fresh read: the file may have been edited since the start.
    Public_ConfigOp config(configPath + QStringLiteral("config.ini"));
    config.SaveConfig(windowSection, geometryKey, QString::fromLatin1(saveGeometry().toBase64()));
}

void TarvelFormat::signalInit()
{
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
    folder(pushbutton_docToText, QStringLiteral(".doc"), fileTpye::txt);
    folder(pushbutton_docxToText, QStringLiteral(".docx"), fileTpye::txt);
    folder(pushbutton_docTodocx, QStringLiteral(".doc"), fileTpye::docx);
    folder(pushbutton_docxTodoc, QStringLiteral(".docx"), fileTpye::doc);
    folder(pushbutton_docToPdf, QStringLiteral(".doc"), fileTpye::pdf);
    folder(pushbutton_docxToPdf, QStringLiteral(".docx"), fileTpye::pdf);

    connect(pushbutton_stop, &QPushButton::clicked, this, &TarvelFormat::Slot_pushbutton_stop);
    connect(pushbutton_retry, &QPushButton::clicked, this, &TarvelFormat::Slot_pushbutton_retry);
    connect(pushbutton_outputPath, &QPushButton_Can_Return_Path::returnPath, edit_OutputPath, &QLineEdit::setText);
    for (QPushButton_Can_Return_Path *picker : {pushbutton_pickFile, pushbutton_pickFolder}) {
        // The dialog has remembered the path already; setText is no finished
        // edit, so the field does not save it again.
        connect(picker, &QPushButton_Can_Return_Path::returnPath, edit_FilePath, &QLineEdit::setText);
    }
    connect(queue, &ConversionQueue::errorSignal, this, &TarvelFormat::logError);
    connect(queue, &ConversionQueue::infoSignal, this, &TarvelFormat::logInfo);
    connect(queue, &ConversionQueue::warningSignal, this, &TarvelFormat::logWarning);
    connect(queue, &ConversionQueue::jobStarted, this, &TarvelFormat::Slot_jobStarted);
    connect(queue, &ConversionQueue::currentDocument, this, [this](const QString &path) { currentDocument = path; });
    connect(queue, &ConversionQueue::progressSignal, this, &TarvelFormat::Slot_progress);
    // Where each document went, one action (a double click) from its folder.
    connect(queue, &ConversionQueue::outputMade, this, [this](const QString &path) { logInfo(PathText::display(path)); });
    // The summary stays in the log; the bar shows the counts for a while.
    connect(queue, &ConversionQueue::summaryLine, this, &TarvelFormat::logInfo);
    connect(queue, &ConversionQueue::batchEnded, this, &TarvelFormat::Slot_batchEnded);
    connect(queue, &ConversionQueue::readyToEnd, this, &QWidget::close);
    connect(outcomeTimer, &QTimer::timeout, progressBar, &QWidget::hide);
}

void TarvelFormat::openPath(const QString &path)
{
    edit_FilePath->setText(path);
}

void TarvelFormat::trans(const QString &filePath, const QString &newType)
{
    if (newType == fileTpye::pdf && !pdfRefusal.isEmpty()) {
        logError(pdfRefusal);
        return;
    }
    // Said before anything starts: a job on nothing would end as if it had
    // done its work.
    const QString path = pathNamedBy(filePath);
    if (path.isEmpty()) {
        logWarning(noPathText);
        return;
    }
    if (!QFileInfo::exists(fsPath(path))) {
        logWarning(missingText(path));
        return;
    }
    QString folder;
    if (!takeOutputFolder(&folder))
        return;
    ConversionQueue::Request request;
    request.filePathList = QStringList{path};
    request.newType = newType;
    request.txtEncoding = txtEncoding;
    request.outputFolder = OutputFolder(folder);
    queue->add(request);
}

void TarvelFormat::transAll(const QString &oldType, const QString &newType)
{
    if (newType == fileTpye::pdf && !pdfRefusal.isEmpty()) {
        logError(pdfRefusal);
        return;
    }
    const QString text = pathNamedBy(edit_FilePath->text());
    const QFileInfo info(fsPath(text));
    QString folder;
    if (info.isDir()) {
        folder = text;
    } else if (info.isFile()) {
        folder = folderOf(text);
    } else {
        // What to do about it, in the WARNING tab; the error is the one the
        // window has always given.
        logTab->Warning(text.isEmpty() ? noPathText : missingText(text));
        logError(QStringLiteral("不是文件夹，也不是文件"));
        return;
    }
    QString output;
    if (!takeOutputFolder(&output))
        return;
    // The scan runs on the job's thread while the engine starts; an empty
    // one is said in its place among the job's lines.
    ConversionQueue::Request request;
    request.makeList = [this, folder, oldType]() {
        const QStringList files = getFiles(folder, oldType);
        if (files.isEmpty()) {
            const QString text = QStringLiteral("文件夹中没有 %1 文件：%2").arg(oldType, PathText::display(folder));
            QMetaObject::invokeMethod(this, [this, text] { logWarning(text); }, Qt::QueuedConnection);
        }
        return files;
    };
    request.newType = newType;
    request.txtEncoding = txtEncoding;
    request.outputFolder = OutputFolder(output, {folder});
    request.skipDone = ifSkipDone;
    queue->add(request);
}

bool TarvelFormat::takeOutputFolder(QString *folder)
{
    const QString text = pathNamedBy(edit_OutputPath->text());
    const QFileInfo info(fsPath(text));
    if (!text.isEmpty() && info.exists() && !info.isDir()) {
        logWarning(QStringLiteral("输出文件夹不是文件夹：") + PathText::display(text));
        return false;
    }
    if (text != outputFolder) {
        outputFolder = text;
        Public_ConfigOp(configPath + QStringLiteral("config.ini"))
            .SaveConfig(QStringLiteral("output"), QStringLiteral("folder"), outputFolder);
    }
    *folder = text;
    return true;
}

void TarvelFormat::logInfo(const QString &msg)
{
    logTab->Info(msg);
}

// In its place among the job's lines, and in the WARNING tab.
void TarvelFormat::logWarning(const QString &msg)
{
    logTab->Info(msg, QStringLiteral("#b36b00"));
    logTab->Warning(msg);
}

void TarvelFormat::logError(const QString &msg)
{
    logTab->Info(msg, QStringLiteral("#ff0000"));
    logTab->Error(msg);
}

void TarvelFormat::Slot_jobStarted()
{
    outcomeTimer->stop();
    pushbutton_retry->hide();
    pushbutton_stop->setEnabled(true);
    progressBar->show();
    currentDocument.clear();
    jobClock.start();
}

void TarvelFormat::Slot_progress(int done, int total, int waiting)
{
    // An empty list still shows an empty bar, not a busy indicator.
    progressBar->setMaximum(qMax(total, 1));
    progressBar->setValue(done);
    ProgressText text(done, total, waiting);
    text.setDocument(currentDocument);
    if (jobClock.isValid())
        text.setElapsed(jobClock.elapsed());
    progressBar->setFormat(barFormat(text.text()));
    // What a minimised window's entry in the task bar still shows.
    setWindowTitle(QStringLiteral("%1/%2 - ").arg(done).arg(total) + appTitle);
}

void TarvelFormat::Slot_batchEnded(int ok, int failed, bool stopped)
{
    pushbutton_stop->setEnabled(false);
    const QString outcome = stopped ? QStringLiteral("已停止：%1 个成功，%2 个失败")
                                    : QStringLiteral("完成：%1 个成功，%2 个失败");
    progressBar->setFormat(outcome.arg(ok).arg(failed));
    outcomeTimer->start();
    setWindowTitle(appTitle);
    pushbutton_retry->setVisible(queue->retryable() > 0);
}

void TarvelFormat::Slot_pushbutton_retry()
{
    pushbutton_retry->hide();
    queue->retryFailed();
}

void TarvelFormat::Slot_pushbutton_stop()
{
    queue->stop();
    // The job still finishes its current document; a second stop would
    // change nothing.
    pushbutton_stop->setEnabled(false);
}

void TarvelFormat::closeEvent(QCloseEvent *event)
{
    // The user's own close (the title bar, the keyboard) asks first while
    // documents are being converted; a close the program makes does not.
    if (event->spontaneous() && queue->isRunning()
        && QMessageBox::question(this, QStringLiteral("Tarvel"), QStringLiteral("正在转换，确定退出？"))
               != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    if (queue->endWhenIdle()) {
        saveGeometryToConfig();
        event->accept();
        return;
    }
    // The job ends its current document and quits its engine first; the
    // queue then closes the window. Hidden meanwhile, so the user sees the
    // close.
    event->ignore();
    hide();
}
