#include "DefaultOfficeEngine.h"

#ifdef TARVEL_HAVE_LIBREOFFICE
#include "LibreOfficeEngine.h"
#endif

OfficeEngineFactory defaultOfficeEngineFactory()
{
#ifdef TARVEL_HAVE_LIBREOFFICE
    return []() -> std::unique_ptr<OfficeEngine> { return std::make_unique<LibreOfficeEngine>(); };
#else
    // Built without an engine: every job says so ("无法创建办公引擎").
    return []() -> std::unique_ptr<OfficeEngine> { return nullptr; };
#endif
}
