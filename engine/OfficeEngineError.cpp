#include "OfficeEngineError.h"
