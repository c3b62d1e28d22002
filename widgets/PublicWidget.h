#pragma once

#include "CaptureStreamBuf.h"
#include "LogTab.h"
#include "QLineEdit_Can_Drop.h"
#include "QTextEditCanClear.h"
#include "Stream.h"
