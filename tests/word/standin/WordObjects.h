#pragma once

#include <windows.h>
#include <oaidl.h>
#include <objidl.h>

#include <string>

// The stand-in Word's object model: Application, Documents, Document and a
// document's fields and tables of contents, with the members the Word engine
// calls, behind late-bound IDispatch. Served in process by WordStandIn.dll
// and across a process boundary by WordStandInServer.exe; both read the same
// test settings (see WordObjects.cpp).
namespace WordObjects {

// A new Application object holding one reference for the caller.
IDispatch *newApplication();

// The class factory of Application objects, static: references to it are
// not counted.
IClassFactory *classFactory();

// Objects alive in this process.
LONG liveObjects();
// Called on the thread that released it when the last object goes.
void setOnLastRelease(void (*onLastRelease)());

// Whether the server answers incoming calls as a busy Word does: while it
// shows a dialog, or while it is still starting.
bool isBusy();

// Writes one line to the call log.
void log(const std::wstring &line);

// HKEY_CLASSES_ROOT\key, value name (nullptr: the default) = value.
bool setClassesKey(const std::wstring &key, const wchar_t *name, const std::wstring &value);

} // namespace WordObjects
