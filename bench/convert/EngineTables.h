#pragma once

#include <QStringList>

// The two tables of bench_convert about side-by-side engines, each printed
// as Markdown on stdout (every run also on stderr); `arguments` are the
// program's after the mode's own.

// --engines-table: documents per second of one batch against the engine
// count (1, 2, 4, 8, 12 and the job's automatic count by default); with
// --one-call, beside each fixed count N, N one-call converters side by
// side, each over one static share of the list.
int enginesTable(const QStringList &arguments);

// --tail: the whole batch and its tail (from the last document handed out
// to the batch's end) over a list of real documents with a few large ones
// near its end.
int batchTail(const QStringList &arguments);

// --long: one batch of many generated documents on the job's automatic
// engines: the rate of its first and last 200 documents and the engines'
// memory along the way.
int longBatch(const QStringList &arguments);
