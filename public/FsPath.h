#pragma once

#include <QString>

// The one gate between the texts the program composes and the file system.
// Settings and output paths keep the Windows forms they are written in
// (".\config\path.ini", mixed separators); on other systems every "\" is a
// folder separator and becomes "/" before the file system sees the path.
// A literal backslash inside a file name is therefore not supported there.
QString fsPath(const QString &path);
