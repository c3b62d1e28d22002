#pragma once

#include <QString>

// The spelling of the output-name rule's second name, shared by the job
// that chooses names, the engine that takes the second name when the first
// was taken while it worked, and the resume check that looks for an
// earlier output.
namespace OutputNameRule {

// What the rule adds to the stem of a name that is taken.
inline QString newSuffix()
{
    return QStringLiteral("_new");
}

// `fileName` with newSuffix() added to its stem ("a/b.pdf" gives
// "a/b_new.pdf"), in the form it was given in; empty for a name without a
// stem and an extension, or that is a "_new" one already.
QString newNameFor(const QString &fileName);

} // namespace OutputNameRule
