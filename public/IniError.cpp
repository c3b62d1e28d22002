/*
 * Keeps a failure's kind, reason and section beside the UTF-8 text for what().
 */
#include "IniError.h"

IniError::IniError(Kind kind, const QString &reason, const QString &section)
    : std::runtime_error(reason.toStdString())
    , m_kind(kind)
    , m_reason(reason)
    , m_section(section)
{
}
