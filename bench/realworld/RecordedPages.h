#pragma once

#include <QString>

// The page count a document's file records from the last layout of the
// application that saved it, that application's name, and the characters
// it counted: a .docx's docProps/app.xml (<Pages>, <Application>,
// <Characters>), a .doc's summary information (PIDSI_PAGECOUNT,
// PIDSI_APPNAME, PIDSI_CHARCOUNT). Told apart by content, not by name.
struct RecordedPages
{
    QString application;
    // 0 when the file records none.
    int pages = 0;
    // Without spaces, as Word counts them; 0 when the file records none.
    // A test document cut down or damaged after Word saved it still has
    // the counts of the text Word laid out.
    int characters = 0;

    // Saved by Microsoft Word, whose layout the count is then.
    bool byWord() const;

    static RecordedPages of(const QString &file);
};
