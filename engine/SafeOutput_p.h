#pragma once

#include "OfficeEngineError.h"
#include "SaveFailure.h"

#include <QString>

namespace SafeOutput {

// How both halves of SafeOutput refuse: with the SaveFailure text that
// names the output.
[[noreturn]] inline void refuse(const QString &reason, const QString &fileName)
{
    throw OfficeEngineError(SaveFailure::text(reason, fileName));
}

} // namespace SafeOutput
