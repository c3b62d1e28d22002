#include "LoadedCopy.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XRedlinesSupplier.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/style/XAutoStyle.hpp>
#include <com/sun/star/style/XAutoStyleFamily.hpp>
#include <com/sun/star/style/XAutoStyles.hpp>
#include <com/sun/star/style/XAutoStylesSupplier.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/text/XDocumentIndexesSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

QString toQString(const OUString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getStr()), text.getLength());
}

// Fonts of symbols (bullets, check boxes) that the engine maps onto its
// own symbol font.
bool isSymbolFont(const QString &name)
{
    static const QSet<QString> symbols{QStringLiteral("symbol"), QStringLiteral("wingdings"),
                                       QStringLiteral("wingdings 2"), QStringLiteral("wingdings 3"),
                                       QStringLiteral("webdings"), QStringLiteral("mt extra"),
                                       QStringLiteral("opensymbol"), QStringLiteral("starsymbol"),
                                       QStringLiteral("marlett")};
    return symbols.contains(name.toLower());
}

bool isAsian(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x2e80 && u <= 0x9fff) || (u >= 0xac00 && u <= 0xd7af) || (u >= 0xf900 && u <= 0xfaff)
           || (u >= 0xff00 && u <= 0xffef) || c.isHighSurrogate();
}

// The fonts of one style, direct or named, as `fonts` collects them.
class FontCollector
{
public:
    void add(const OUString &name, bool asian)
    {
        // A list of names ("Calibri;Arial") is drawn with its first.
        const QString first = toQString(name).section(QLatin1Char(';'), 0, 0).trimmed();
        if (first.isEmpty() || isSymbolFont(first))
            return;
        QSet<QString> &seen = asian ? m_asian : m_western;
        if (seen.contains(first))
            return;
        seen.insert(first);
        m_fonts.append({first, asian});
    }
    void add(const Sequence<css::beans::PropertyValue> &values)
    {
        for (const css::beans::PropertyValue &value : values) {
            OUString name;
            if (value.Name == "CharFontName" && (value.Value >>= name))
                add(name, false);
            else if (value.Name == "CharFontNameAsian" && (value.Value >>= name))
                add(name, true);
        }
    }
    QVector<LoadedCopy::Font> fonts() const { return m_fonts; }

private:
    QSet<QString> m_western;
    QSet<QString> m_asian;
    QVector<LoadedCopy::Font> m_fonts;
};

} // namespace

LoadedCopy::LoadedCopy(const Reference<css::lang::XComponent> &component,
                       const Reference<css::uno::XComponentContext> &context)
    : m_component(component)
    , m_context(context)
{
}

void LoadedCopy::removeDeletedText()
{
    const Reference<css::document::XRedlinesSupplier> supplier(m_component, UNO_QUERY);
    if (!supplier.is())
        return;
    // Taken out for good, not recorded as one more deletion.
    Reference<css::beans::XPropertySet>(m_component, UNO_QUERY_THROW)->setPropertyValue("RecordChanges", Any(false));
    std::vector<std::pair<Reference<css::text::XTextRange>, Reference<css::text::XTextRange>>> deletions;
    const Reference<css::container::XEnumeration> redlines = supplier->getRedlines()->createEnumeration();
    while (redlines->hasMoreElements()) {
        const Reference<css::beans::XPropertySet> redline(redlines->nextElement(), UNO_QUERY);
        OUString type;
        if (!redline.is() || !(redline->getPropertyValue("RedlineType") >>= type) || type != "Delete")
            continue;
        Reference<css::text::XTextRange> start;
        Reference<css::text::XTextRange> end;
        if ((redline->getPropertyValue("RedlineStart") >>= start) && (redline->getPropertyValue("RedlineEnd") >>= end)
            && start.is() && end.is())
            deletions.emplace_back(start, end);
    }
    // Last first: what is taken out never moves a deletion still to come.
    for (auto deletion = deletions.rbegin(); deletion != deletions.rend(); ++deletion) {
        const Reference<css::text::XTextCursor> cursor = deletion->first->getText()->createTextCursorByRange(deletion->first);
        cursor->gotoRange(deletion->second, true);
        cursor->setString(OUString());
    }
}

void LoadedCopy::hideChanges()
{
    const Reference<css::frame::XModel> model(m_component, UNO_QUERY);
    const Reference<css::frame::XController> controller = model.is() ? model->getCurrentController() : nullptr;
    const Reference<css::frame::XDispatchProvider> frame(controller.is() ? controller->getFrame() : nullptr, UNO_QUERY);
    if (!frame.is())
        return;
    // A view setting, which a read-only document takes; accepting the
    // changes would be an edit, which it refuses.
    css::beans::PropertyValue show;
    show.Name = "ShowTrackedChanges";
    show.Value <<= false;
    css::frame::DispatchHelper::create(m_context)->executeDispatch(frame, ".uno:ShowTrackedChanges", OUString(), 0,
                                                                   Sequence<css::beans::PropertyValue>(&show, 1));
}

QVector<LoadedCopy::Font> LoadedCopy::fontsInUse()
{
    FontCollector collector;
    // Named styles that some text is in: their fonts as the text gets them,
    // inherited ones included.
    const Reference<css::style::XStyleFamiliesSupplier> families(m_component, UNO_QUERY);
    if (families.is()) {
        const Reference<css::container::XNameAccess> all = families->getStyleFamilies();
        for (const char *family : {"ParagraphStyles", "CharacterStyles"}) {
            Reference<css::container::XNameAccess> styles;
            if (!all->hasByName(OUString::createFromAscii(family))
                || !(all->getByName(OUString::createFromAscii(family)) >>= styles) || !styles.is())
                continue;
            const Sequence<OUString> names = styles->getElementNames();
            for (const OUString &name : names) {
                const Reference<css::style::XStyle> style(styles->getByName(name), UNO_QUERY);
                const Reference<css::beans::XPropertySet> properties(style, UNO_QUERY);
                if (!style.is() || !properties.is() || !style->isInUse())
                    continue;
                OUString font;
                if (properties->getPropertyValue("CharFontName") >>= font)
                    collector.add(font, false);
                if (properties->getPropertyValue("CharFontNameAsian") >>= font)
                    collector.add(font, true);
            }
        }
    }
    // Direct formatting: the document's automatic styles.
    const Reference<css::style::XAutoStylesSupplier> autoSupplier(m_component, UNO_QUERY);
    if (autoSupplier.is()) {
        const Reference<css::style::XAutoStyles> autoStyles = autoSupplier->getAutoStyles();
        for (const char *family : {"CharacterStyles", "ParagraphStyles"}) {
            Reference<css::style::XAutoStyleFamily> styles;
            if (!autoStyles->hasByName(OUString::createFromAscii(family))
                || !(autoStyles->getByName(OUString::createFromAscii(family)) >>= styles) || !styles.is())
                continue;
            const Reference<css::container::XEnumeration> each = styles->createEnumeration();
            while (each->hasMoreElements()) {
                const Reference<css::style::XAutoStyle> style(each->nextElement(), UNO_QUERY);
                if (style.is())
                    collector.add(style->getProperties());
            }
        }
    }
    return collector.fonts();
}

bool LoadedCopy::hasAsianText()
{
    const Reference<css::text::XTextDocument> document(m_component, UNO_QUERY);
    if (!document.is())
        return false;
    const QString text = toQString(document->getText()->getString());
    return std::any_of(text.cbegin(), text.cend(), isAsian);
}

void LoadedCopy::refreshFields()
{
    const Reference<css::text::XTextFieldsSupplier> fields(m_component, UNO_QUERY);
    if (fields.is()) {
        const Reference<css::util::XRefreshable> all(fields->getTextFields(), UNO_QUERY);
        if (all.is())
            all->refresh();
    }
    const Reference<css::text::XDocumentIndexesSupplier> supplier(m_component, UNO_QUERY);
    if (!supplier.is())
        return;
    const Reference<css::container::XIndexAccess> indexes = supplier->getDocumentIndexes();
    for (sal_Int32 i = 0; i < indexes->getCount(); ++i) {
        const Reference<css::util::XRefreshable> index(indexes->getByIndex(i), UNO_QUERY);
        if (index.is())
            index->refresh();
    }
}
