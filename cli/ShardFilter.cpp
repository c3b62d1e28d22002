#include "ShardFilter.h"

#include "public/PathText.h"

#include <QCryptographicHash>
#include <QRegularExpression>

ShardFilter::ShardFilter(int index, int count)
    : m_index(index)
    , m_count(count)
{
}

bool ShardFilter::parse(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,9})/(\\d{1,9})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    const int index = match.captured(1).toInt();
    const int count = match.captured(2).toInt();
    if (count < 1 || index >= count)
        return false;
    m_index = index;
    m_count = count;
    return true;
}

bool ShardFilter::keeps(const QString &key) const
{
    return m_count == 1 || shardOf(key, m_count) == m_index;
}

int ShardFilter::shardOf(const QString &key, int count)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<quint8>(digest.at(i));
    return static_cast<int>(value % static_cast<quint64>(count));
}

QString ShardFilter::keyOf(const QString &path, const QString &root)
{
    QString key = path;
    // The folder scan keeps the root's text at the front of what it finds.
    if (!root.isEmpty() && path.startsWith(root)) {
        key = path.mid(root.size());
        int separators = 0;
        while (separators < key.size() && PathText::isSeparator(key.at(separators)))
            ++separators;
        key.remove(0, separators);
    }
    // "\" separates folders here as well (see fsPath): a host on either
    // system names a document alike.
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return key;
}
