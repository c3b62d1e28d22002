#pragma once

#include <QString>

// One shard of a batch split between hosts that do not talk to each other:
// shard K of N keeps a document when the hash of its key falls in K. The
// key is the document's path relative to the argument or list entry it was
// found under, so that hosts mounting the shared folder at different places
// agree, and a document added to the folder moves no other one.
//
// The hash is written down so that every build and every host computes the
// same one: the first 8 bytes of SHA-256 of the key in UTF-8, read as a
// big-endian unsigned 64-bit number, modulo N. Keys use "/" between folders.
class ShardFilter
{
public:
    // Keeps everything (shard 0 of 1).
    ShardFilter() = default;
    ShardFilter(int index, int count);

    // "K/N" with 0 <= K < N; false (and the filter unchanged) otherwise.
    bool parse(const QString &text);

    int index() const { return m_index; }
    int count() const { return m_count; }

    bool keeps(const QString &key) const;
    static int shardOf(const QString &key, int count);

    // The key of `path`, found under the argument or list entry `root`:
    // the path below the root for a document of a folder, the path as given
    // for a document named directly (root empty).
    static QString keyOf(const QString &path, const QString &root);

private:
    int m_index = 0;
    int m_count = 1;
};
