/*
 * Words the messages for a document that fails to open.
 */
#include "OpenFailure.h"

#include "public/PathText.h"

namespace OpenFailure {

QString passwordProtected()
{
    return QStringLiteral("文件有密码保护");
}

QString text(const QString &reason, const QString &path)
{
    // One two-argument arg() call keeps a "%2" inside the reason literal.
    return QStringLiteral("无法打开文档（%1）：%2").arg(reason, PathText::display(path));
}

} // namespace OpenFailure
