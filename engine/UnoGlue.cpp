#include "UnoGlue.h"


#include <QFileInfo>
#include <QUrl>

namespace UnoGlue {

css::beans::PropertyValue property(const char *name, const Any &value)
{
    css::beans::PropertyValue result;
    result.Name = OUString::createFromAscii(name);
    result.Value = value;
    return result;
}

Sequence<css::beans::PropertyValue> properties(std::initializer_list<css::beans::PropertyValue> list)
{
    return Sequence<css::beans::PropertyValue>(list.begin(), static_cast<sal_Int32>(list.size()));
}

Any toAny(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return Any(value.toBool());
    if (value.userType() == QMetaType::Int)
        return Any(static_cast<sal_Int32>(value.toInt()));
    return Any(toOUString(value.toString()));
}

QString fileUrl(const QString &localPath)
{
    return QUrl::fromLocalFile(QFileInfo(localPath).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

} // namespace UnoGlue
