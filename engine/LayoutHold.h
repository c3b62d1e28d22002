#pragma once

#include "UnoGlue.h"

#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <rtl/ref.hxx>

class LayoutHoldListener;

// Keeps Writer from laying out a document in the background while the
// engine works on it.
//
// Over UNO, every call waits for the engine's main thread, and the main
// thread lays out a newly loaded document in the background as soon as the
// load has returned, all of it at once: the next call waits until the
// whole document is laid out, many seconds for a long one, though a text
// export never reads the layout. LibreOffice's one-call converter stores
// on the thread that loaded, before any background work can run. Writer
// does no background work on a document whose controllers are locked, so
// the lock is taken on the document's view as it is made, inside the load,
// where nothing can run before it.
//
// LibreOffice tells of the new view ("OnViewCreated") on the thread it
// loads on, and its call reaches us on the thread that asked for the load,
// which waits for it. Only there is the lock taken: no other thread calls
// into the engine for it.
class LayoutHold
{
public:
    // Listens on the engine's global event broadcaster until destroyed; a
    // null one holds nothing. Throws css::uno::Exception when the engine
    // cannot be asked.
    explicit LayoutHold(const Reference<css::document::XDocumentEventBroadcaster> &events);
    // Stops listening; says nothing should the engine be gone.
    ~LayoutHold();
    LayoutHold(const LayoutHold &) = delete;
    LayoutHold &operator=(const LayoutHold &) = delete;

    // The document whose view was locked meanwhile; null when none was.
    Reference<css::frame::XModel> heldDocument() const;

    // Lets Writer lay out a held document as it would have from the load
    // on: the engine's next call finds it laid out, as after a load that was
    // not held. A document closed while held needs no release: the lock
    // goes with it. Throws css::uno::Exception.
    static void release(const Reference<css::frame::XModel> &document);

private:
    Reference<css::document::XDocumentEventBroadcaster> m_events;
    rtl::Reference<LayoutHoldListener> m_listener;
};
