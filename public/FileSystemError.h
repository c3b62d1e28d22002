#pragma once

#include <QString>

#include <stdexcept>
#include <system_error>

// A file-system operation that the utilities pass on to their caller failed.
// what() is UTF-8; text() holds the same text, naming the path and the
// file system's own reason.
class FileSystemError : public std::runtime_error
{
public:
    explicit FileSystemError(const QString &message);
    FileSystemError(const QString &what, const QString &path, const std::error_code &reason);

    QString text() const { return m_message; }

private:
    QString m_message;
};
