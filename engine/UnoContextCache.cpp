#include "UnoContextCache.h"

#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace UnoContextCache {

Reference<css::uno::XComponentContext> sharedLocalContext(const QString &fundamental, const QString &uno)
{
    using UnoGlue::fileUrl;
    static QMutex mutex;
    // Never freed: disposing a context is what changes the list.
    static auto *const contexts = new QHash<QString, Reference<css::uno::XComponentContext>>;
    QMutexLocker locker(&mutex);
    const auto found = contexts->constFind(uno);
    if (found != contexts->constEnd())
        return found.value();
    // The office's fundamental settings name the type libraries of the
    // office API besides the runtime's own. The bootstrap variable is the
    // process's, hence set under the lock.
    rtl::Bootstrap::set(OUString("URE_BOOTSTRAP"), toOUString(fileUrl(fundamental)));
    const Reference<css::uno::XComponentContext> context =
        cppu::defaultBootstrap_InitialComponentContext(toOUString(fileUrl(uno)));
    contexts->insert(uno, context);
    return context;
}

} // namespace UnoContextCache
