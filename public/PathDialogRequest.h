#pragma once

#include <QString>

// What a remembered-path dialog of the configuration store asks the user
// for. The store hands one of these to its path dialog (Qt's file dialogs,
// or what a test puts in their place) and takes back the chosen path.
struct PathDialogRequest
{
    enum Mode { Folder, SaveFile, OpenFile };

    Mode mode = OpenFile;
    QString caption;
    // The remembered path, as the file system sees it; empty lets the dialog
    // choose where to start.
    QString startPath;
    // Qt's filter text; empty for the folder dialog.
    QString filter;
};
