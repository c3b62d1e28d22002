#include "ParentConsole.h"

#include "StandardStream.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>

#include <cstdio>

namespace {

bool hasHandle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void attachToConsole()
{
    const bool hasOutput = hasHandle(STD_OUTPUT_HANDLE);
    const bool hasError = hasHandle(STD_ERROR_HANDLE);
    if (hasOutput && hasError)
        return;
    // Started from Explorer or by another program without a console: there
    // is nowhere to write to.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!hasOutput)
        std::freopen("CONOUT$", "w", stdout);
    if (!hasError)
        std::freopen("CONOUT$", "w", stderr);
}

} // namespace

void attachParentConsole()
{
    attachToConsole();
    // The logger writes UTF-8 to std::cerr, which a console would show in
    // its code page; through standard error's stream it gets characters.
    // A pipe gets those UTF-8 bytes as they are.
    static StandardStream errors(stderr);
    if (errors.kind() == StandardStream::Console)
        StandardStream::routeStdCerr(&errors);
}

#else

void attachParentConsole()
{
}

#endif
