#pragma once

#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QWidget>

class LogTab;
class QFrame;
class QLineEdit_Can_Drop;
class QPushButton;
class TransThread;

// The conversion window: one path field, ten conversion buttons and the log
// panel. Jobs run one after another: a press while a job runs queues the new
// job with the list collected at the moment of the press. Closing the window
// during a job lets the job finish its current file and quit its engine,
// drops the queued jobs, and then closes.
class TarvelFormat : public QWidget
{
    Q_OBJECT

public:
    explicit TarvelFormat(QWidget *parent = nullptr);
    ~TarvelFormat() override;

    void trans(const QString &filePath, const QString &newType);
    void transAll(const QString &oldType, const QString &newType);

public slots:
    void logError(const QString &msg);
    void logInfo(const QString &msg);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct PendingJob
    {
        QStringList filePathList;
        QString newType;
    };

    void readConfig();
    void widgetInit();
    void signalInit();
    void startOrQueue(const QStringList &filePathList, const QString &newType);
    void startJob(const PendingJob &job);
    void Slot_jobFinished();
    bool jobRunning() const;

    QPointer<TransThread> thd;
    QString configPath;
    int txtEncoding = 65001;
    // Seconds each engine call for a document may take ([engine] docTimeout).
    int docTimeout = 120;
    QQueue<PendingJob> pendingJobs;
    bool closeRequested = false;

    QFrame *frameInput = nullptr;
    QLineEdit_Can_Drop *edit_FilePath = nullptr;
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
    LogTab *logTab = nullptr;
};
