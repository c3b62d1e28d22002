#pragma once

#include <QString>
#include <QStringList>

// The folder of the window's settings files, with its trailing separator,
// for a process started with `arguments` (argument 0 is the program).
//
// Started from a terminal the program keeps them in ".\config\" under the
// working folder. The launcher entry passes --desktop: a launcher's working
// folder is wherever the desktop chooses (often the home folder), so the
// settings go to the user's configuration folder instead, same files in the
// same layout.
QString configFolder(const QStringList &arguments);

// The same for this process's own arguments.
QString configFolder();

// The argument of the launcher entry, "--desktop".
QString desktopArgument();
