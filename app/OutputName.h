#pragma once

#include "DocumentOutcome.h"

#include <QString>

#include <functional>

// The output-name rule: beside the source, the stem with the type word as
// extension, or with "_new" added to the stem when that name is taken. A
// source without an extension, or already of the target type, gets no name.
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
    QString refusal;
};
