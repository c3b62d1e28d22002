#pragma once

#include "UnoGlue.h"

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QMutex>
#include <QString>

// Answers every question LibreOffice asks while loading with "abort" and
// remembers what it was asked first. LibreOffice's own error for a load that
// failed says nothing ("type detection failed" for a damaged, an encrypted
// or an unreadable file alike); the question tells them apart.
class AbortingInteractionHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler>
{
public:
    enum Request { None, Password, BrokenPackage, Other };

    void SAL_CALL handle(const Reference<css::task::XInteractionRequest> &request) override;

    Request request() const;
    QString typeName() const;

private:
    mutable QMutex m_mutex;
    Request m_request = None;
    QString m_typeName;
};
