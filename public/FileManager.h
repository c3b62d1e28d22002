#pragma once

#include <QString>

#include <functional>

// The desktop's file manager, asked to show where something is.
namespace FileManager {

// Shows `absolutePath` in the file manager: a file in its folder, selected
// where the desktop allows it; a folder opened. Returns false when the
// desktop could not be asked. Nothing is awaited.
bool show(const QString &absolutePath);

// What show() calls, for the whole process (GUI thread only). Tests put a
// function in place of the desktop; an empty function puts the desktop
// back. Returns the previous one.
using Function = std::function<bool(const QString &absolutePath)>;
Function setFunction(Function function);

} // namespace FileManager
