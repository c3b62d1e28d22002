#pragma once

#include "OfficeEngine.h"

// The engine a conversion job uses unless it is given another: LibreOffice.
OfficeEngineFactory defaultOfficeEngineFactory();
