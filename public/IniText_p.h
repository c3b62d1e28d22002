#pragma once

#include <QString>
#include <QStringView>

// How the INI document and the store quote a name or a value in their
// failure texts: 'text'.
inline QString quoted(QStringView text)
{
    return QLatin1Char('\'') + text.toString() + QLatin1Char('\'');
}
