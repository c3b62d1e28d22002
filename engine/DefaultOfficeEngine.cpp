#include "DefaultOfficeEngine.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
// Windows users have Microsoft Word; LibreOffice stays available there as
// the other engine.
#include "word/WordEngine.h"
#else
#include "LibreOfficeEngine.h"
#endif

OfficeEngineFactory defaultOfficeEngineFactory()
{
#ifdef Q_OS_WIN
    return []() -> std::unique_ptr<OfficeEngine> { return std::make_unique<WordEngine>(); };
#else
    return []() -> std::unique_ptr<OfficeEngine> { return std::make_unique<LibreOfficeEngine>(); };
#endif
}
