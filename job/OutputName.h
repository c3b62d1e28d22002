#pragma once

#include "DocumentOutcome.h"

#include <QString>

#include <functional>

// The output-name rule: beside the source, the stem with the type word as
// extension, or with "_new" added to the stem when that name is taken. A
// source without an extension, or already of the target type, gets no name.
// Nor does a source whose "_new" name holds a file that is not an output
// of that very document (see OutputOrigin): the plain name is taken too,
// so there is no free name, and the user's file stays.
class OutputName
{
public:
    // Whether a name (in the form the rule composes) is taken besides what
    // the file system holds: by an earlier document of the same batch.
    using Claimed = std::function<bool(const QString &name)>;

    // The name for filePath converted to newType; empty when the rule
    // refuses the file, with the reason and the message that says so.
    static OutputName choose(const QString &newType, const QString &filePath, const Claimed &claimed = Claimed());

    QString name;
    DocumentOutcome::SkipReason refused = DocumentOutcome::NoReason;
    // Every name the rule gives is taken by a file not ours to replace:
    // the document fails rather than being skipped.
    bool ifNameTaken = false;
    QString refusal;
};
