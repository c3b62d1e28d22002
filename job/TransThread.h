#pragma once

#include "DocumentOutcome.h"
#include "OutputFolder.h"
#include "engine/OfficeEngine.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// The conversion job: converts every document of a list into the target
// type word (see fileTpye) beside its source, on threads of its own, with
// one or more office engines started for the whole list (see setEngines).
// It reports progress on infoSignal and failures on errorSignal, and what
// became of each path on documentFinished; a failing file never stops the
// job. However many engines work, the messages come in the list's order, as
// if one engine had done the list.
//
// Every engine call for a document has a time limit (setDocTimeout). An
// engine that dies during a document, or is killed at the limit, costs that
// document alone: the document gets one message (or, when the engine died
// on it, one more try with the office's one-call converter), and a new
// engine is started for the next one. When three starts in a row fail and
// no other engine works on, each remaining document gets one message and
// the job ends.
//
// A job is created without a parent, started once and not started again.
// requestInterruption() makes it stop before its next file, or within a
// moment during a call that blocks or an engine's start (the engine is
// killed); it then ends its engines as usual.
class TransThread : public QThread
{
    Q_OBJECT

public:
    // engineFactory chooses the office engine; by default the one
    // chooseOfficeEngine gives for setOffice's setting, chosen when the job
    // starts (LibreOffice, or on Windows Word or WPS Writer).
    TransThread(const QStringList &filePathList, const QString &newType, int txtEncoding,
                OfficeEngineFactory engineFactory = OfficeEngineFactory());

    ~TransThread() override;

    static constexpr int DefaultDocTimeout = 120;
    // The time limit, in seconds, of each engine call for a document
    // (open, save, export, close) and of the engine's quit. Set it before
    // start(); values below 1 are ignored.
    void setDocTimeout(int seconds);

    // Makes the job's list on its own thread (a folder scan, say) while its
    // first engine starts, in place of the list it was created with. Set it
    // before start().
    using ListMaker = std::function<QStringList()>;
    void setListMaker(ListMaker makeList) { listMaker = std::move(makeList); }

    // What a PDF holds beyond its pages (comments, tags, PDF/A); set it
    // before start().
    void setPdfOptions(const PdfOptions &options) { pdfOptions = options; }

    // Where the outputs go instead of beside their sources (see
    // OutputFolder); set it before start(). Beside them by default.
    void setOutputFolder(const OutputFolder &folder) { outputFolder = folder; }

    // How many engines work on the list side by side, each in a process of
    // its own; never more than there are documents at their paths when
    // the list is made: a path with nothing at it needs no engine. 0:
    // automaticEngines(), read when the job starts. Set it before start();
    // 1 by default.
    void setEngines(int engines);
    // As many engines as the cores this process may use (its CPU affinity
    // and its cgroup's quota), no more than the memory it may use
    // (MemAvailable and its cgroup's limit) holds at MachineShare::
    // EngineBytes each; at least 1.
    static int automaticEngines();

    // The [engine] office setting ("auto" by default, "word", "wps"): which
    // office a job with the default engine drives on Windows. The job says
    // which after "开始转换". Set it before start().
    void setOffice(const QString &setting) { office = setting; }

    // The output file name for `filePath` converted to `newType`: beside the
    // source, the stem with the type word as extension, or with "_new"
    // added to the stem when that name is taken. Empty (after a message on
    // errorSignal) when the file is to be skipped.
    QString getNewFileName(const QString &newType, const QString &filePath);

signals:
    void errorSignal(const QString &text);
    void infoSignal(const QString &text);
    // Something the user should know of a converted document (a font the
    // machine lacks), in its place among the other two.
    void warningSignal(const QString &text);
    // Once with done 0 at the start, then after each path of the list that
    // the job came to, whatever became of it (skipped, converted, failed).
    void progressSignal(int done, int total);
    // The list the job works on, once it is made (before the first
    // progressSignal): documentFinished's index is a place in it.
    void listReady(const QStringList &filePathList);
    // Once for every path of the list, in the list's order, those the job
    // never came to included (a stop, no engine): index is the path's place
    // in the list.
    void documentFinished(int index, const DocumentOutcome &outcome);
    // Right before the job's closing line ("All done！"), so that a receiver
    // knows that line for what it is without reading it.
    void closingSignal();

protected:
    void run() override;

private:
    // Made by listMaker, when there is one, at the start of the run.
    QStringList filePathList;
    ListMaker listMaker;
    const QString newType;
    const int txtEncoding;
    // Empty: chosen at the start for `office`.
    const OfficeEngineFactory engineFactory;
    QString office = QStringLiteral("auto");
    int docTimeoutSeconds = DefaultDocTimeout;
    // 0: automaticEngines().
    int engines = 1;
    PdfOptions pdfOptions;
    OutputFolder outputFolder;
};
