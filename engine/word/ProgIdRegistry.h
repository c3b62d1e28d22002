#pragma once

#include <string>

// Whether COM knows an automation server by this ProgID (CLSIDFromProgID),
// without starting it. Callable on any thread, with or without COM set up
// there.
bool isProgIdRegistered(const std::wstring &progId);
