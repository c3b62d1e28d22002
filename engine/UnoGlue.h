#pragma once

#include "UnoText.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>

#include <QString>
#include <QVariant>

#include <initializer_list>

// The names every file of the engine that speaks UNO writes short. Only the
// engine's own sources include this header, never one of its public
// headers.
namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

// The pieces the engine's UNO calls are built of.
namespace UnoGlue {

css::beans::PropertyValue property(const char *name, const Any &value);
Sequence<css::beans::PropertyValue> properties(std::initializer_list<css::beans::PropertyValue> list);
// A setting of a filter's (a flag, a number or a text) as UNO takes it.
Any toAny(const QVariant &value);
// The file URL UNO is given for a path as the file system takes it.
QString fileUrl(const QString &localPath);

} // namespace UnoGlue
