#include "DefaultOfficeEngine.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
// Windows users have Microsoft Word; LibreOffice stays available there as
// the other engine.
#include "word/WordEngine.h"
#elif defined(TARVEL_HAVE_LIBREOFFICE)
#include "LibreOfficeEngine.h"
#endif
#if defined(Q_OS_UNIX)
#include "EngineSandbox.h"
#endif

OfficeEngineFactory defaultOfficeEngineFactory()
{
#if defined(Q_OS_WIN)
    return []() -> std::unique_ptr<OfficeEngine> { return std::make_unique<WordEngine>(); };
#elif defined(TARVEL_HAVE_LIBREOFFICE)
    return []() -> std::unique_ptr<OfficeEngine> { return std::make_unique<LibreOfficeEngine>(); };
#else
    // Built without an engine: every job says so ("无法创建办公引擎").
    return []() -> std::unique_ptr<OfficeEngine> { return nullptr; };
#endif
}

QString pdfOptionsRefusal(const PdfOptions &options)
{
#if defined(Q_OS_WIN)
    return WordEngine::pdfRefusal(options);
#else
    Q_UNUSED(options);
    return QString();
#endif
}

void setSandboxEnabled(bool enabled)
{
#if defined(Q_OS_UNIX)
    EngineSandbox::setEnabled(enabled);
#else
    Q_UNUSED(enabled);
#endif
}
