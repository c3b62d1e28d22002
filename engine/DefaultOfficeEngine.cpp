#include "DefaultOfficeEngine.h"

#include "LibreOfficeEngine.h"

OfficeEngineFactory defaultOfficeEngineFactory()
{
    return []() -> std::unique_ptr<OfficeEngine> { return std::make_unique<LibreOfficeEngine>(); };
}
