#pragma once

#include <QString>
#include <QStringList>

// What poppler's tools say of a PDF's layout: its number of pages
// (pdfinfo), the families of the fonts it uses (pdffonts), which explain
// most pages that come out otherwise than in Word, and its characters
// (pdftotext), to hold against those Word counted.
struct PdfLayout
{
    // 0 when the PDF could not be read.
    int pages = 0;
    // Without white space, as Word counts them.
    int characters = 0;
    // Sorted, each once: "LiberationSerif" for "ABCDEF+LiberationSerif-Bold".
    QStringList fontFamilies;

    static PdfLayout of(const QString &pdf);
};
