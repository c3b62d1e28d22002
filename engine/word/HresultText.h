#pragma once

#include <string>

// "0x800401F3 CO_E_CLASSSTRING": the code in hex and, when it is one of the
// codes COM automation gives, its symbolic name. Windows' message table has
// no text for most of these codes, so the name is what a reader can look up.
std::wstring hresultText(long hr);
