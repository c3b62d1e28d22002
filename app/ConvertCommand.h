#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class InterruptNotifier;
class QEventLoop;
class TransThread;

// Runs one conversion job without a window and reports it on the standard
// streams: the job's info messages as lines on standard output, its error
// messages as lines on standard error (paths in the platform's native
// form), and, when standard error is a terminal, a progress line there that
// the messages scroll past.
//
// SIGINT or SIGTERM asks the job to stop after its current document; the
// job then ends its engine as usual. A second one ends the process at once.
class ConvertCommand : public QObject
{
    Q_OBJECT

public:
    ConvertCommand(const QStringList &filePathList, const QString &newType, int txtEncoding,
                   QObject *parent = nullptr);
    ~ConvertCommand() override;

    // Runs the job to its end; returns the exit status (CommandLine::ExitStatus).
    int exec();

private:
    void Slot_info(const QString &msg);
    void Slot_error(const QString &msg);
    void Slot_interrupted();
    void Slot_finished();

    void writeLine(bool toError, const QString &text);
    void showProgress();
    void clearProgress();
    // Advances over the list to the document the job has just named; the
    // ones passed over were skipped by the job because nothing was there.
    bool takeDocument(const QString &msg);

    const QStringList filePathList;
    const QString newType;
    const int txtEncoding;

    TransThread *thd = nullptr;
    InterruptNotifier *interruptNotifier = nullptr;
    QEventLoop *loop = nullptr;
    int nextDocument = 0;
    int currentDocument = -1;
    int failures = 0;
    bool ifInterrupted = false;
    bool ifProgress = false;
    bool ifProgressShown = false;
};
