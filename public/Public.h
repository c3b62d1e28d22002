#pragma once

#include "FileSystemError.h"
#include "FsPath.h"
#include "Logger.h"
#include "PathUtil.h"
#include "DirOp.h"
#include "PreffixAndSuffix.h"
#include "Public_IPOp.h"
#include "SentenceHandle.h"
#include "myLogQueue.h"
