#include "DocumentChecks.h"

#include "OpenFailure.h"

#include "EncryptedDocument.h"
#include "FontAliases.h"
#include "LoadedCopy.h"
#include "OfficeEngineError.h"

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

namespace DocumentChecks {

using UnoGlue::properties;
using UnoGlue::property;

void requireLoadable(const QString &local)
{
    const QFileInfo info(local);
    QString reason;
    if (!info.exists())
        reason = QStringLiteral("文件不存在");
    else if (info.isDir())
        reason = QStringLiteral("这是一个文件夹");
    // A pipe or a device would keep the engine waiting for ever.
    else if (!info.isFile())
        reason = QStringLiteral("不是普通文件");
    else if (!QFile(local).open(QIODevice::ReadOnly))
        reason = QStringLiteral("没有读取权限");
    // LibreOffice would open an empty file as a new empty document and
    // "convert" it; there is no document in it.
    else if (info.size() == 0)
        reason = QStringLiteral("文件是空的");
    // LibreOffice asks for the password of some, which the engine cannot
    // give, and takes others for damaged files.
    else if (EncryptedDocument::isEncrypted(local))
        reason = OpenFailure::passwordProtected();
    if (!reason.isEmpty())
        throw OfficeEngineError(OpenFailure::text(reason, local));
}

QString detectFilter(const Reference<css::uno::XComponentContext> &context, const QString &url,
                     const Reference<css::task::XInteractionHandler> &handler)
{
    const Reference<css::lang::XMultiComponentFactory> factory = context->getServiceManager();
    const Reference<css::document::XTypeDetection> detection(
        factory->createInstanceWithContext(OUString("com.sun.star.document.TypeDetection"), context), UNO_QUERY);
    if (!detection.is())
        return QString();
    Sequence<css::beans::PropertyValue> descriptor = properties({
        property("URL", Any(toOUString(url))),
        property("InteractionHandler", Any(handler)),
    });
    // Deep: the detectors look into the file; no importer runs.
    const OUString type = detection->queryTypeByDescriptor(descriptor, true);
    for (const css::beans::PropertyValue &value : std::as_const(descriptor)) {
        OUString filter;
        if (value.Name == "FilterName" && (value.Value >>= filter) && !filter.isEmpty())
            return toQString(filter);
    }
    if (type.isEmpty())
        return QString();
    const Reference<css::container::XNameAccess> types(detection, UNO_QUERY);
    Sequence<css::beans::PropertyValue> typeProperties;
    if (!types.is() || !(types->getByName(type) >>= typeProperties))
        return QString();
    for (const css::beans::PropertyValue &value : std::as_const(typeProperties)) {
        OUString filter;
        if (value.Name == "PreferredFilter" && (value.Value >>= filter))
            return toQString(filter);
    }
    return QString();
}

QString loadFailureReason(AbortingInteractionHandler::Request request)
{
    if (request == AbortingInteractionHandler::Password)
        return OpenFailure::passwordProtected();
    if (request == AbortingInteractionHandler::BrokenPackage)
        return QStringLiteral("文件已损坏");
    // Asked nothing, or something else: LibreOffice could not tell.
    return QStringLiteral("文件已损坏或不是可识别的文档格式");
}

QString loadedFilter(const Reference<css::lang::XComponent> &component)
{
    try {
        const Reference<css::frame::XModel> model(component, UNO_QUERY);
        if (!model.is())
            return QString();
        const Sequence<css::beans::PropertyValue> arguments = model->getArgs();
        for (const css::beans::PropertyValue &value : arguments) {
            OUString filter;
            if (value.Name == "FilterName" && (value.Value >>= filter))
                return toQString(filter);
        }
    } catch (const css::uno::Exception &) {
    }
    return QString();
}

bool hasBodyText(const Reference<css::lang::XComponent> &component)
{
    try {
        const Reference<css::text::XTextDocument> text(component, UNO_QUERY);
        return !text.is() || !text->getText()->getString().isEmpty();
    } catch (const css::uno::Exception &) {
        return true;
    }
}

QVector<FontSubstitution> missingFonts(const Reference<css::lang::XComponent> &component,
                                       const Reference<css::uno::XComponentContext> &context)
{
    QVector<FontSubstitution> missing;
    try {
        LoadedCopy copy(component, context);
        const auto lacked = [](const LoadedCopy::Font &font) {
            return !FontAliases::substituteFor(font.name, font.asian).isEmpty();
        };
        std::optional<bool> asianText;
        for (const LoadedCopy::Font &font : copy.fontsInUse(lacked)) {
            const auto listed = [&font](const FontSubstitution &known) { return known.font == font.name; };
            if (std::any_of(missing.cbegin(), missing.cend(), listed))
                continue;
            // Word documents name a font for East Asian text whether or
            // not they have any; one that has none shows none of it.
            if (font.asian) {
                if (!asianText)
                    asianText = copy.hasAsianText();
                if (!*asianText)
                    continue;
            }
            missing.append({font.name, FontAliases::substituteFor(font.name, font.asian)});
        }
    } catch (const css::uno::Exception &) {
    }
    return missing;
}

} // namespace DocumentChecks
