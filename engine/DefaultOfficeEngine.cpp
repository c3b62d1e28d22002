#include "DefaultOfficeEngine.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
// Windows users have Microsoft Word; LibreOffice stays available there as
// the other engine.
#include "word/OfficeChoice.h"
#include "word/ProgIdRegistry.h"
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

ChosenOfficeEngine chooseOfficeEngine(const QString &office)
{
#if defined(Q_OS_WIN)
    const OfficeChoice choice = OfficeChoice::choose(OfficeChoice::setting(office), [](const QString &progId) {
        return isProgIdRegistered(progId.toStdWString());
    });
    const QString progId = choice.progId();
    // Anything but Word itself may lack Word's library.
    const WordSession::TypeLibrary typeLibrary = progId == OfficeChoice::WordProgId
                                                     ? WordSession::TypeLibrary::Required
                                                     : WordSession::TypeLibrary::Optional;
    ChosenOfficeEngine chosen;
    chosen.factory = [progId, typeLibrary]() -> std::unique_ptr<OfficeEngine> {
        return std::make_unique<WordEngine>(progId, typeLibrary);
    };
    chosen.announcement = choice.announcement();
    return chosen;
#else
    Q_UNUSED(office);
    ChosenOfficeEngine chosen;
    chosen.factory = defaultOfficeEngineFactory();
    return chosen;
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
