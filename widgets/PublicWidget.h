#pragma once

#include "CaptureStreamBuf.h"
#include "LogTab.h"
#include "QTextEditCanClear.h"
#include "Stream.h"
