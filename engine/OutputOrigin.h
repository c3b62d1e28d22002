#pragma once

#include <QString>

// Where an output came from, kept with the output itself: the name, size
// and modification time of the document it was made from (its path from
// the output's folder: beside its output, its file name), and the
// output's own size and modification time as they were when it was
// written. An output is this program's, from a given document, only while
// the record it carries names that document and its own size and time
// are still those recorded: a file the user wrote, or changed after we
// wrote it, is never ours.
//
// The record is the extended attribute "user.tarvel.origin", a small JSON
// object. Copies that keep extended attributes and times (cp -a, rsync -aX)
// keep it; a file system without user extended attributes (vfat, many
// network shares) keeps none, and there no output can be told for ours.
class OutputOrigin
{
public:
    // A document as a record names it.
    struct Document
    {
        QString name;
        // Where it is, absolute; not recorded. An output in another folder
        // names the document by its path from there.
        QString path;
        qint64 size = -1;
        // Nanoseconds since the epoch.
        qint64 modified = 0;

        bool isValid() const { return size >= 0; }
        bool sameVersion(const Document &other) const
        {
            return name == other.name && size == other.size && modified == other.modified;
        }
    };

    // What the file at an output's name is to a document.
    enum Standing {
        // Nothing there.
        Absent,
        // Not ours: no record, or one the file no longer matches.
        Foreign,
        // The file system keeps no records: nothing can be told.
        NotKept,
        // Ours, made from another document (a.doc's a.pdf, for a.docx).
        OtherDocument,
        // Ours, from this document before it last changed.
        EarlierVersion,
        // Ours, from this document as it is now.
        ThisVersion,
    };

    // The document at `path` (a file-system path) as it is now; invalid
    // when no regular file is there.
    static Document document(const QString &path);

    // What the file at `outputPath` (a file-system path) is to `source`.
    static Standing standing(const QString &outputPath, const Document &source);
    // Whether an output of `source` may replace a file of that standing:
    // only one made from the same document.
    static bool mayReplace(Standing standing) { return standing == EarlierVersion || standing == ThisVersion; }

#ifdef Q_OS_UNIX
    // Records `source` on the output open at `fd`, written whole, whose
    // name will be `outputPath`: its size and time are taken from the
    // descriptor, so nothing may write to it after. False when the file
    // system keeps no records.
    static bool attach(int fd, const Document &source, const QString &outputPath);
#endif

    // Tests only: behave as on a file system that keeps no records.
    static void setRecordsKeptForTesting(bool kept);
};
