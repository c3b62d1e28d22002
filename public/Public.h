#pragma once

#include "FileSystemError.h"
#include "FsPath.h"
#include "Logger.h"
#include "PathUtil.h"
