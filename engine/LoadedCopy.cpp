#include "LoadedCopy.h"

#include "UnoGlue.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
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
#include <com/sun/star/lang/XServiceInfo.hpp>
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
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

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

// The wanted fonts of the styles, direct or named, each once per kind.
class FontCollector
{
public:
    explicit FontCollector(const std::function<bool(const LoadedCopy::Font &)> &wanted)
        : m_wanted(wanted)
    {
    }
    void add(const OUString &name, bool asian)
    {
        if (!wants(name, asian))
            return;
        const QString font = firstName(name);
        m_listed.insert({font, asian});
        m_fonts.append({font, asian});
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
    // Whether the font is wanted and not yet listed.
    bool wants(const OUString &name, bool asian)
    {
        const QString font = firstName(name);
        if (font.isEmpty() || isSymbolFont(font))
            return false;
        QHash<QString, bool> &known = asian ? m_asian : m_western;
        const auto found = known.constFind(font);
        if (found != known.constEnd())
            return found.value() && !m_listed.contains({font, asian});
        const bool wanted = !m_wanted || m_wanted({font, asian});
        known.insert(font, wanted);
        return wanted;
    }
    // A list of names ("Calibri;Arial") is drawn with its first.
    static QString firstName(const OUString &name) { return toQString(name).section(QLatin1Char(';'), 0, 0).trimmed(); }

    std::function<bool(const LoadedCopy::Font &)> m_wanted;
    // Whether each font met is wanted.
    QHash<QString, bool> m_western;
    QHash<QString, bool> m_asian;
    QSet<QPair<QString, bool>> m_listed;
    QVector<LoadedCopy::Font> m_fonts;
};

// The two fonts of a named style.
struct StyleFonts
{
    OUString western;
    OUString asian;
};

// The fonts of the styles of a family that are in use, in the family's
// order. Asked on the calling thread only: asked on several threads at
// once, an engine killed meanwhile (at its time limit, on a stop) made the
// bridge crash the whole program on one of them.
QVector<StyleFonts> fontsOfStylesInUse(const Reference<css::container::XNameAccess> &styles)
{
    const Sequence<OUString> names = styles->getElementNames();
    std::vector<StyleFonts> fonts(size_t(names.getLength()));
    std::vector<char> inUse(size_t(names.getLength()), 0);
    const OUString fontNameList[] = {"CharFontName", "CharFontNameAsian"};
    const Sequence<OUString> fontNames(fontNameList, 2);
    for (size_t i = 0; i < fonts.size(); ++i) {
        try {
            const Reference<css::style::XStyle> style(styles->getByName(names[sal_Int32(i)]), UNO_QUERY);
            if (!style.is() || !style->isInUse())
                continue;
            const Reference<css::beans::XMultiPropertySet> properties(style, UNO_QUERY);
            const Sequence<Any> values = properties.is() ? properties->getPropertyValues(fontNames) : Sequence<Any>();
            if (values.getLength() == 2) {
                values[0] >>= fonts[i].western;
                values[1] >>= fonts[i].asian;
                inUse[i] = 1;
            }
        } catch (const css::uno::Exception &) {
            // A style that cannot be read names no font; once the engine
            // is gone, each of the rest fails at once.
        }
    }
    QVector<StyleFonts> used;
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (inUse[i])
            used.append(fonts[i]);
    }
    return used;
}

// Whether a field of these services may show what the layout, or Writer's
// work in the background after it, works out: a page number, a page
// count, a reference, a chapter, a sequence, a statistic. Those that show
// what the document holds as it was loaded are named; any other may.
bool showsWhatIsWorkedOut(const Sequence<OUString> &services)
{
    static const char *const asLoaded[] = {
        "com.sun.star.text.TextField.Annotation",     "com.sun.star.text.TextField.DocInfo.",
        "com.sun.star.text.TextField.Author",         "com.sun.star.text.TextField.DateTime",
        "com.sun.star.text.TextField.FileName",       "com.sun.star.text.TextField.TemplateName",
        "com.sun.star.text.TextField.URL",            "com.sun.star.text.TextField.Input",
        "com.sun.star.text.TextField.DropDown",       "com.sun.star.text.TextField.JumpEdit",
        "com.sun.star.text.TextField.Macro",          "com.sun.star.text.TextField.CombinedCharacters",
        "com.sun.star.text.Fieldmark",
    };
    for (const OUString &service : services) {
        for (const char *known : asLoaded) {
            const OUString name = OUString::createFromAscii(known);
            if (name.endsWith(".") ? service.startsWith(name) : service == name)
                return false;
        }
    }
    return true;
}

// Whether the text filter writes what is at `anchor`: it writes the body
// and its tables alone, no header or footer (where page numbers mostly
// are), no frame and no note.
bool inWrittenText(Reference<css::text::XTextRange> anchor)
{
    // A table in a table is the deepest Word goes in practice; deeper is
    // taken for written.
    for (int depth = 0; depth < 8 && anchor.is(); ++depth) {
        const Reference<css::lang::XServiceInfo> text(anchor->getText(), UNO_QUERY);
        const OUString kind = text.is() ? text->getImplementationName() : OUString();
        if (kind == "SwXHeadFootText" || kind == "SwXTextFrame" || kind == "SwXFootnote")
            return false;
        if (kind != "SwXCell")
            return true;
        // In a cell: where its table stands.
        const Reference<css::beans::XPropertySet> properties(anchor, UNO_QUERY);
        Reference<css::text::XTextContent> table;
        if (!properties.is() || !(properties->getPropertyValue("TextTable") >>= table) || !table.is())
            return true;
        anchor = table->getAnchor();
    }
    return true;
}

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
    if (deletions.empty())
        return;
    // Taken out for good, not recorded as one more deletion.
    Reference<css::beans::XPropertySet>(m_component, UNO_QUERY_THROW)->setPropertyValue("RecordChanges", Any(false));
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

QVector<LoadedCopy::Font> LoadedCopy::fontsInUse(const std::function<bool(const Font &)> &wanted)
{
    FontCollector collector(wanted);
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
            for (const StyleFonts &style : fontsOfStylesInUse(styles)) {
                collector.add(style.western, false);
                collector.add(style.asian, true);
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

bool LoadedCopy::textReadsLayout()
{
    const Reference<css::text::XTextFieldsSupplier> supplier(m_component, UNO_QUERY);
    if (!supplier.is())
        return true;
    const Reference<css::container::XEnumerationAccess> all = supplier->getTextFields();
    if (!all->hasElements())
        return false;
    const Reference<css::container::XEnumeration> fields = all->createEnumeration();
    while (fields->hasMoreElements()) {
        const Reference<css::text::XTextContent> field(fields->nextElement(), UNO_QUERY);
        const Reference<css::lang::XServiceInfo> service(field, UNO_QUERY);
        if (!field.is() || !service.is())
            return true;
        if (!showsWhatIsWorkedOut(service->getSupportedServiceNames()))
            continue;
        if (inWrittenText(field->getAnchor()))
            return true;
    }
    return false;
}
