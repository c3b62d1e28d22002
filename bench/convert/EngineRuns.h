#pragma once

#include <QString>
#include <QStringList>

// Batches of the conversion job timed for the engine-count and batch-tail
// tables of bench_convert.

struct BatchTiming
{
    double seconds = 0;
    // From the job's start to the last open of a document: the last one
    // handed out to an engine.
    double lastHandedOut = 0;
    int documents = 0;
    int converted = 0;
    int enginesStarted = 0;
    // Each path's engine time (DocumentOutcome::seconds), in the list's
    // order.
    QList<double> documentSeconds;
    // When each document was closed, in seconds on the batch's clock, in
    // the order they were closed.
    QList<double> closedAt;
    // All live engines' resident memory (KiB) and their count when the
    // documents of `memoryPoints` had been closed, in that order.
    QList<qint64> residentKiB;
    QList<int> liveEngines;
};

// Runs one job over `paths` to `type` on `engines` engines (0: the job's
// automatic count), its outputs in a fresh folder below `outputRoot`
// (removed afterwards), the subfolders below `sourceRoot` made again there
// so that copies of one document keep outputs of their own.
// `memoryPoints`: after how many closed documents to read the engines'
// memory.
BatchTiming timeBatch(const QStringList &paths, const QString &type, int engines, const QString &sourceRoot,
                      const QString &outputRoot, const QList<int> &memoryPoints = QList<int>());

// Every file of `folder` and its subfolders, in name order.
QStringList filesBelow(const QString &folder);
