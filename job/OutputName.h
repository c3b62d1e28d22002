#pragma once

#include "DocumentOutcome.h"
#include "DocumentPath.h"

#include <QString>
#include <QStringList>

#include <functional>

// The output-name rule: beside the source (or in the batch's output folder),
// the stem with the type word as
// extension, or with "_new" added to the stem when that name is taken. A
// source without an extension, or already of the target type, gets no name.
// Nor does a source whose "_new" name holds a file that is not an output
// of that very document (see OutputOrigin): the plain name is taken too,
// so there is no free name, and the user's file stays.
class OutputName
{
public:
    // Whether a name (in the file system's form) is taken besides what the
    // file system holds: by an earlier document of the same batch.
    using Claimed = std::function<bool(const QString &local)>;
    // Which of the source's forms the name is composed from: the save
    // branch composes it from the path as given, the export branch from the
    // form the engine is handed, as the Word automation does.
    enum ComposedFrom { GivenForm, EngineForm };

    // The name for `source` converted to newType; empty when the rule
    // refuses the file, with the reason and the message that says so.
    // `outputFolder`, when not null, is the folder the name goes into in
    // place of the source's (see OutputFolder::folderFor); the rule is the
    // same there.
    static OutputName choose(const QString &newType, const DocumentPath &source, ComposedFrom from = GivenForm,
                             const Claimed &claimed = Claimed(), const QString &outputFolder = QString());
    // The names the rule may give the document at `filePath`, in its order:
    // the plain one, then the "_new" one; none when it gives it no name.
    static QStringList candidates(const QString &newType, const QString &filePath,
                                  const QString &outputFolder = QString());

    // In the form it was composed in: the engine is handed it.
    QString name;
    // The same name in the file system's form.
    QString local;
    DocumentOutcome::SkipReason refused = DocumentOutcome::NoReason;
    // Every name the rule gives is taken by a file not ours to replace:
    // the document fails rather than being skipped.
    bool ifNameTaken = false;
    QString refusal;
};
