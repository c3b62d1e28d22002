#pragma once

#include "AbortingInteractionHandler.h"
#include "FontSubstitution.h"
#include "UnoGlue.h"

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>
#include <QVector>

// What the engine checks of a document before LibreOffice loads it, and of
// what LibreOffice made of it after.
namespace DocumentChecks {

// Refuses what LibreOffice cannot be handed as a document (a password-
// protected one among them, see EncryptedDocument), with the reason:
// throws OfficeEngineError with an OpenFailure text. `local`: the path as
// the file system takes it.
void requireLoadable(const QString &local);
// The filter LibreOffice's type detection names for `url`, empty when it
// names none. Throws css::uno::Exception when the engine fails.
QString detectFilter(const Reference<css::uno::XComponentContext> &context, const QString &url,
                     const Reference<css::task::XInteractionHandler> &handler);

// Why a document did not load, told by the question LibreOffice asked while
// it tried.
QString loadFailureReason(AbortingInteractionHandler::Request request);
// The filter a loaded document was read with; empty when it cannot be told.
QString loadedFilter(const Reference<css::lang::XComponent> &component);
// Whether a text export of the document has anything in it: the body's
// text, as the text filter itself writes it. Unknown counts as text.
bool hasBodyText(const Reference<css::lang::XComponent> &component);
// The fonts the document's text is set in that the machine lacks, each once
// with what stands in for it. Said for the user's information only: a
// document whose fonts cannot be told has none to tell of.
QVector<FontSubstitution> missingFonts(const Reference<css::lang::XComponent> &component,
                                       const Reference<css::uno::XComponentContext> &context);

} // namespace DocumentChecks
