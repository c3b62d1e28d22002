#pragma once

#include "ComRef.h"

#include <windows.h>
#include <oaidl.h>

#include <string>

// Word's registered type library {00020905-0000-0000-C000-000000000046},
// version 8.4 or a later minor version of 8, and the named constants read
// from it. Names, not numbers: the values are whatever the installed Word
// declares.
class WordTypeLibrary
{
public:
    // Throws WordError when the library is not registered or cannot be
    // loaded.
    WordTypeLibrary();

    // The value of a constant declared in one of the library's enumerations
    // or modules. Throws WordError when there is none of that name.
    long constant(const std::wstring &name) const;

private:
    ComRef<ITypeLib> m_library;
};
