#pragma once

#include <QList>
#include <QSet>
#include <QString>

class ShardFilter;

// The documents of one command-line run, in the order they were first
// named, each with its key (ShardFilter::keyOf). A file named twice (the
// same path twice, a link to it, "./a.docx" beside "a.docx", a file found
// in a folder and named again) is one document: converting it twice would
// only give its second output the "_new" name and count it twice in the
// report. The first name and key stay.
//
// Names no QString can hold (see getFiles) are kept apart: each is a
// document that cannot be converted.
class DocumentList
{
public:
    struct Entry
    {
        QString path;
        QString key;
    };

    // Adds the document unless the same file is in the list already; false
    // then.
    bool add(const QString &path, const QString &key);
    // Adds a name that could not be decoded, as it is shown (escaped),
    // unless it is in already.
    void addUndecodable(const QString &shownPath, const QString &key);
    // Keeps the entries whose key falls in `shard`.
    void keepShard(const ShardFilter &shard);

    const QList<Entry> &documents() const { return m_documents; }
    const QList<Entry> &undecodable() const { return m_undecodable; }

    // What makes two names one file: the device and inode, or, where those
    // cannot be had, the canonical path.
    static QString identityOf(const QString &path);

private:
    QList<Entry> m_documents;
    QList<Entry> m_undecodable;
    QSet<QString> m_identities;
};
