#include "DocumentList.h"

#include "ShardFilter.h"
#include "public/FsPath.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

bool DocumentList::add(const QString &path, const QString &key)
{
    const QString identity = identityOf(path);
    if (m_identities.contains(identity))
        return false;
    m_identities.insert(identity);
    m_documents.append(Entry{path, key});
    return true;
}

void DocumentList::addUndecodable(const QString &shownPath, const QString &key)
{
    // Shown names never meet real paths here: they have a set of their own.
    const QString identity = QStringLiteral("undecodable:") + shownPath;
    if (m_identities.contains(identity))
        return;
    m_identities.insert(identity);
    m_undecodable.append(Entry{shownPath, key});
}

void DocumentList::keepShard(const ShardFilter &shard)
{
    const auto outside = [&shard](const Entry &entry) { return !shard.keeps(entry.key); };
    m_documents.erase(std::remove_if(m_documents.begin(), m_documents.end(), outside), m_documents.end());
    m_undecodable.erase(std::remove_if(m_undecodable.begin(), m_undecodable.end(), outside), m_undecodable.end());
}

QString DocumentList::identityOf(const QString &path)
{
    const QString native = fsPath(path);
#ifdef Q_OS_UNIX
    // Through links, as the engine opens the document.
    struct stat status = {};
    if (::stat(QFile::encodeName(native).constData(), &status) == 0)
        return QStringLiteral("inode:%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
#endif
    const QFileInfo info(native);
    const QString canonical = info.canonicalFilePath();
    return QStringLiteral("path:") + (canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}
