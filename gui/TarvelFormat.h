#pragma once

#include "job/TransThread.h"
#include "engine/OfficeEngine.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class ConversionQueue;
class LogTab;
class QFrame;
class QGridLayout;
class QLineEdit_Can_Drop;
class QProgressBar;
class QPushButton;
class QPushButton_Can_Return_Path;
class QTimer;

// The conversion window: one path field with its pickers, ten conversion
// buttons, a progress row with a stop button, and the log panel. The buttons
// hand their jobs to a ConversionQueue, which runs them one after another;
// closing the window during a job stops it as the stop button does, and the
// window closes once the job has ended. The window's place and size are kept
// in config.ini when it closes, for the next start.
class TarvelFormat : public QWidget
{
    Q_OBJECT

public:
    // engineFactory chooses the office engine of every job; by default
    // LibreOffice.
    explicit TarvelFormat(QWidget *parent = nullptr, OfficeEngineFactory engineFactory = OfficeEngineFactory());

    // Shows `path` in the path field, as a drop does, for a button to take.
    void openPath(const QString &path);
    void trans(const QString &filePath, const QString &newType);
    void transAll(const QString &oldType, const QString &newType);

public slots:
    void logError(const QString &msg);
    void logInfo(const QString &msg);
    void logWarning(const QString &msg);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void readConfig();
    void widgetInit();
    void pathRowInit();
    QGridLayout *buttonGrid();
    void signalInit();
    void restoreSavedGeometry();
    void saveGeometryToConfig();
    void Slot_jobStarted();
    void Slot_progress(int done, int total, int waiting);
    void Slot_batchEnded(int ok, int failed, bool stopped);
    void Slot_pushbutton_stop();
    void Slot_pushbutton_retry();
    // The output folder the field names, remembered when it changed; false
    // (after a warning) when it names something that is not a folder.
    bool takeOutputFolder(QString *folder);

    ConversionQueue *queue = nullptr;
    QString configPath;
    int txtEncoding = 65001;
    // Seconds each engine call for a document may take.
    int docTimeout = TransThread::DefaultDocTimeout;
    // 0: as many engines as the machine takes.
    int engines = 0;
    // Which office converts on Windows: "auto", "word" or "wps".
    QString office = QStringLiteral("auto");
    // The folder buttons leave out what an earlier run converted.
    bool ifSkipDone = false;
    // Empty: each output beside its source.
    QString outputFolder;
    PdfOptions pdfOptions;
    // Why the engine cannot write PDFs so; empty when it can.
    QString pdfRefusal;

    QFrame *frameInput = nullptr;
    QLineEdit_Can_Drop *edit_FilePath = nullptr;
    QLineEdit_Can_Drop *edit_OutputPath = nullptr;
    QPushButton_Can_Return_Path *pushbutton_outputPath = nullptr;
    QPushButton_Can_Return_Path *pushbutton_pickFile = nullptr;
    QPushButton_Can_Return_Path *pushbutton_pickFolder = nullptr;
    QPushButton *pushbutton_toText = nullptr;
    QPushButton *pushbutton_toDocx = nullptr;
    QPushButton *pushbutton_toDoc = nullptr;
    QPushButton *pushbutton_toPdf = nullptr;
    QPushButton *pushbutton_docToText = nullptr;
    QPushButton *pushbutton_docxToText = nullptr;
    QPushButton *pushbutton_docTodocx = nullptr;
    QPushButton *pushbutton_docxTodoc = nullptr;
    QPushButton *pushbutton_docToPdf = nullptr;
    QPushButton *pushbutton_docxToPdf = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *pushbutton_stop = nullptr;
    QPushButton *pushbutton_retry = nullptr;
    // Keeps a batch's outcome on the progress bar for a while.
    QTimer *outcomeTimer = nullptr;
    // Since the running job started, for the time it has left.
    QElapsedTimer jobClock;
    // The document the running job's log waits for next; empty when none.
    QString currentDocument;
    LogTab *logTab = nullptr;
};
