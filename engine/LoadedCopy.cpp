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
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <utility>
#include <vector>

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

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
