#pragma once

#include "engine/OfficeEngine.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// The conversion job: converts every document of a list, one after another
// on a thread of its own, with one office engine started for the whole list,
// into the target type word (see fileTpye) beside its source. It reports
// progress on infoSignal and failures on errorSignal; a failing file never
// stops the job.
//
// A job is created without a parent, started once and not started again.
// requestInterruption() makes it stop before its next file; it then ends its
// engine as usual.
class TransThread : public QThread
{
    Q_OBJECT

public:
    // engineFactory chooses the office engine; by default LibreOffice.
    TransThread(const QStringList &filePathList, const QString &newType, int txtEncoding,
                OfficeEngineFactory engineFactory = OfficeEngineFactory());
    ~TransThread() override;

    // The output file name for `filePath` converted to `newType`: beside the
    // source, the stem with the type word as extension, or with "_new"
    // added to the stem when that name is taken. Empty (after a message on
    // errorSignal) when the file is to be skipped.
    QString getNewFileName(const QString &newType, const QString &filePath);

signals:
    void errorSignal(const QString &text);
    void infoSignal(const QString &text);
    // Once with done 0 at the start, then after each path of the list,
    // whatever became of it (skipped, converted, failed).
    void progressSignal(int done, int total);

protected:
    void run() override;

private:
    OfficeEngine *createDealer();
    void processOneFile(OfficeEngine *dealer, const QString &newType, const QString &filePath);
    // False when the engine could not be started: the run ends there.
    bool transToPdf();
    void processOnePDF(OfficeEngine *wOp, const QString &filePath);
    void quitEngine(void (OfficeEngine::*quit)());

    const QStringList filePathList;
    const QString newType;
    const int txtEncoding;
    const OfficeEngineFactory engineFactory;
    // Lives only while run() runs, on the job's thread.
    std::unique_ptr<OfficeEngine> engine;
};
