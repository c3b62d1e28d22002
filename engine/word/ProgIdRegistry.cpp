#include "ProgIdRegistry.h"

#include <windows.h>
#include <objbase.h>

bool isProgIdRegistered(const std::wstring &progId)
{
    // COM's documentation asks for an initialised thread; the job's thread
    // is not one, and an apartment of the wrong kind already there will do.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CLSID clsid;
    const bool registered = SUCCEEDED(CLSIDFromProgID(progId.c_str(), &clsid));
    if (SUCCEEDED(init))
        CoUninitialize();
    return registered;
}
