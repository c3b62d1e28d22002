/*
 * Composes failure texts for callers, with the system's reason decoded from the local 8-bit
 * encoding.
 */
#include "FileSystemError.h"

FileSystemError::FileSystemError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

// One arg() call fills all three places together, so a "%3" inside a path stays literal.
FileSystemError::FileSystemError(const QString &what, const QString &path, const std::error_code &reason)
    : FileSystemError(QStringLiteral("%1 [%2]: %3").arg(what, path, QString::fromLocal8Bit(reason.message().c_str())))
{
}
