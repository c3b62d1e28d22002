#pragma once

#include "ComRef.h"

#include <windows.h>
#include <oaidl.h>

#include <string>

// Word's registered type library {00020905-0000-0000-C000-000000000046},
// version 8.4 or a later minor version of 8, and the named constants read
// from it. Names, not numbers: the values are whatever the installed Word
// declares. Constants Word takes from Office's library (the mso* ones) are
// read from Office's registered library {2DF8D04C-5BFA-101B-BDE5-
// 00AA0044DE52}, version 2.4 or a later minor version of 2.
class WordTypeLibrary
{
public:
    // Throws WordError when the library is not registered or cannot be
    // loaded.
    WordTypeLibrary();

    // The value of a constant declared in one of the libraries'
    // enumerations or modules. Throws WordError when there is none of that
    // name, or when Office's library is needed and cannot be loaded.
    long constant(const std::wstring &name) const;

private:
    ComRef<ITypeLib> m_library;
    // Loaded when a constant is not Word's own.
    mutable ComRef<ITypeLib> m_officeLibrary;
};
