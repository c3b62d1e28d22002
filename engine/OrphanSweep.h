#pragma once

#include <QByteArray>

// The hidden temporary outputs that writers which died while installing
// (SafeOutput::install) left in the user's folders, found and removed. A
// hidden output is named HiddenPrefix, a random part, HiddenSuffix, and is
// locked by its writer for as long as the writer lives.
namespace OrphanSweep {

extern const QByteArray HiddenPrefix;
extern const QByteArray HiddenSuffix;

// Sweeps the folder (a local name), unless it was swept since the last
// sweepTouched().
void sweepOnce(const QByteArray &folder);

// Sweeps again the folders sweepOnce came to, and lets it sweep them anew
// the next time: called when a batch ends, for what a process that died
// meanwhile left there.
void sweepTouched();

} // namespace OrphanSweep
