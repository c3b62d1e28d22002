#pragma once

#include "DocumentPath.h"

#include <QString>
#include <QStringList>

// Where a batch's outputs go when they are not to go beside their sources:
// a folder of the user's, in which the subfolders below each scanned folder
// are made again, so that two documents of one name in two subfolders keep
// two outputs. A document that no scanned folder holds (one named on its
// own) has its outputs straight in the folder. Unset, every output goes
// beside its source.
class OutputFolder
{
public:
    OutputFolder() = default;
    // `folder` as the user gave it; `scanned` the folders whose documents
    // were collected, subfolders included.
    explicit OutputFolder(const QString &folder, const QStringList &scanned = QStringList());

    bool isSet() const { return !m_folder.isEmpty(); }
    const QString &folder() const { return m_folder; }

    // The folder the outputs of `source` go to, as the text their names are
    // composed from: the folder as given, then the source's subfolders
    // below the scanned folder that holds it, "/"-joined. Null when unset.
    QString folderFor(const DocumentPath &source) const;

private:
    QString m_folder;
    // Absolute, in the file system's form, the deepest first: the folder
    // nearest a source holds it.
    QStringList m_scanned;
};
