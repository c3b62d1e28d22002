#pragma once

#include "UnoGlue.h"

#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>

// The local UNO context of the type libraries in a program folder, made on
// first use and kept for the life of the process. LibreOffice's runtime lists
// the type managers it asks for type descriptions in one process-wide list
// that it does not lock: a context made registers its manager there,
// disposing it revokes the manager, and a type looked up on another thread
// walks the list. Engines working side by side, each with a context of its
// own, changed that list together when they started or quit at the same
// moment, which crashed the program. One context serves every engine: UNO
// objects take calls from any thread.
namespace UnoContextCache {

// The context of the fundamental settings file and the UNO settings file
// of a program folder. Thread-safe; throws css::uno::Exception when the
// runtime cannot make it.
Reference<css::uno::XComponentContext> sharedLocalContext(const QString &fundamental, const QString &uno);

} // namespace UnoContextCache
