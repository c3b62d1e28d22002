#pragma once

#include <QString>

// How an engine words a document it cannot open, on every engine and in
// the rescue alike.
namespace OpenFailure {

// 文件有密码保护
QString passwordProtected();

// "无法打开文档（<reason>）：<path as a person reads it>"
QString text(const QString &reason, const QString &path);

} // namespace OpenFailure
