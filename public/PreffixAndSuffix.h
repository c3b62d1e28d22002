#pragma once

#include <QString>
#include <QStringList>

// Renames a file or folder by adding or removing a prefix or a suffix of its
// base name; the extension (from the last dot, leading dots excepted) is left
// alone. New paths are absolute whatever form the given path has.
//
// A rename never replaces what already exists at the new path. Every refused
// rename (nothing at the path, something at the new path, no right, an empty
// prefix or suffix to remove) throws FileSystemError with the file system's
// own reason, and nothing is renamed.
class PreffixAndSuffix
{
public:
    PreffixAndSuffix() = default;

    // Folder, stem and extension of the absolute, normalised form of
    // `file_path`. The folder ends with the platform's separator, so a file
    // in the root gets a folder of two separators ("//" on Linux).
    static QStringList get_names(const QString &file_path);

    // Each returns the new path.
    static QString add_preffix(const QString &file_path, const QString &preffix);
    static QString add_suffix(const QString &file_path, const QString &suffix);

    // Each removes the text once when the stem begins (or ends) with it and
    // returns the new path; otherwise renames nothing and returns
    // `file_path` exactly as passed.
    static QString del_preffix(const QString &file_path, const QString &preffix);
    static QString del_suffix(const QString &file_path, const QString &suffix);
};
