#pragma once

#include "CaptureStreamBuf.h"
#include "QTextEditCanClear.h"
#include "Stream.h"
