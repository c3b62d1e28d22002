#pragma once

#include <QString>

// The page count a document's file records from the last layout of the
// application that saved it, and that application's name: a .docx's
// docProps/app.xml (<Pages>, <Application>), a .doc's summary information
// (PIDSI_PAGECOUNT, PIDSI_APPNAME). Told apart by content, not by name.
struct RecordedPages
{
    QString application;
    // 0 when the file records none.
    int pages = 0;

    // Saved by Microsoft Word, whose layout the count is then.
    bool byWord() const;

    static RecordedPages of(const QString &file);
};
