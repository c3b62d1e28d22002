#pragma once

#include "OfficeEngine.h"

// The engine a conversion job uses unless it is given another: LibreOffice
// (Word on Windows).
OfficeEngineFactory defaultOfficeEngineFactory();

// Why that engine cannot write PDFs with these options, for the user; empty
// when it can. Asked before a batch, so that it is refused once.
QString pdfOptionsRefusal(const PdfOptions &options);

// Whether LibreOffice engines run confined (on by default); the process's
// every job from now on. Word is not confined.
void setSandboxEnabled(bool enabled);
