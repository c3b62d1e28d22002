#include "AbortingInteractionHandler.h"

#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>

#include <QMutexLocker>

void SAL_CALL AbortingInteractionHandler::handle(const Reference<css::task::XInteractionRequest> &request)
{
    const Any what = request->getRequest();
    Request kind = Other;
    css::task::PasswordRequest password;
    css::document::BrokenPackageRequest broken;
    if (what >>= password)
        kind = Password;
    else if (what >>= broken)
        kind = BrokenPackage;
    {
        QMutexLocker locker(&m_mutex);
        if (m_request == None) {
            m_request = kind;
            m_typeName = toQString(what.getValueTypeName());
        }
    }
    const Sequence<Reference<css::task::XInteractionContinuation>> continuations = request->getContinuations();
    for (const Reference<css::task::XInteractionContinuation> &continuation : continuations) {
        Reference<css::task::XInteractionAbort> abort(continuation, UNO_QUERY);
        if (abort.is()) {
            abort->select();
            return;
        }
    }
}

AbortingInteractionHandler::Request AbortingInteractionHandler::request() const
{
    QMutexLocker locker(&m_mutex);
    return m_request;
}

QString AbortingInteractionHandler::typeName() const
{
    QMutexLocker locker(&m_mutex);
    return m_typeName;
}
