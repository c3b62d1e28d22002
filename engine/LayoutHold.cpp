#include "LayoutHold.h"

#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <cppuhelper/implbase1.hxx>

#include <thread>

class LayoutHoldListener : public cppu::WeakImplHelper1<css::document::XDocumentEventListener>
{
public:
    void SAL_CALL documentEventOccured(const css::document::DocumentEvent &event) override
    {
        // Events LibreOffice posts for later reach us on threads of the
        // bridge's own; they are not the load's.
        if (std::this_thread::get_id() != m_loadingThread || m_held.is() || event.EventName != "OnViewCreated")
            return;
        try {
            const Reference<css::frame::XModel> model(event.Source, UNO_QUERY);
            if (!model.is())
                return;
            model->lockControllers();
            m_held = model;
        } catch (const css::uno::Exception &) {
            // Unheld, the document is laid out as it always was.
        }
    }
    void SAL_CALL disposing(const css::lang::EventObject &) override {}

    Reference<css::frame::XModel> held() const { return m_held; }

private:
    const std::thread::id m_loadingThread = std::this_thread::get_id();
    // Written and read on the loading thread only.
    Reference<css::frame::XModel> m_held;
};

LayoutHold::LayoutHold(const Reference<css::document::XDocumentEventBroadcaster> &events)
    : m_events(events)
    , m_listener(new LayoutHoldListener)
{
    if (m_events.is())
        m_events->addDocumentEventListener(m_listener.get());
}

LayoutHold::~LayoutHold()
{
    if (!m_events.is())
        return;
    try {
        m_events->removeDocumentEventListener(m_listener.get());
    } catch (const css::uno::Exception &) {
    }
}

Reference<css::frame::XModel> LayoutHold::heldDocument() const
{
    return m_listener->held();
}

void LayoutHold::release(const Reference<css::frame::XModel> &document)
{
    document->unlockControllers();
    // Unlocked, the layout is due, but the engine's main thread may sleep
    // on until the call that writes the document has begun. A refresh
    // (Writer formats the document anew) sets it going at once, as a load
    // does: the next call waits for it, as after a load that was not held.
    Reference<css::util::XRefreshable>(document, UNO_QUERY_THROW)->refresh();
}
