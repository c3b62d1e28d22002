#pragma once

#include "OfficeEngine.h"

// The engine a conversion job uses unless it is given another: LibreOffice
// (Word on Windows).
OfficeEngineFactory defaultOfficeEngineFactory();

// The engine of one job for the [engine] office setting ("auto", "word",
// "wps"), chosen when this is called: on Windows Word or WPS Writer, as
// registered (see OfficeChoice); elsewhere LibreOffice, whatever the
// setting. The announcement is what the job says about it; empty when it
// has nothing to say.
struct ChosenOfficeEngine
{
    OfficeEngineFactory factory;
    QString announcement;
};
ChosenOfficeEngine chooseOfficeEngine(const QString &office);

// Why that engine cannot write PDFs with these options, for the user; empty
// when it can. Asked before a batch, so that it is refused once.
QString pdfOptionsRefusal(const PdfOptions &options);

// Whether LibreOffice engines run confined (on by default); the process's
// every job from now on. Word is not confined.
void setSandboxEnabled(bool enabled);
