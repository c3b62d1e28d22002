#pragma once

#include "ConfigOpError.h"
#include "FileSystemError.h"
#include "FsPath.h"
#include "IniError.h"
#include "Logger.h"
#include "PathDialogRequest.h"
#include "PathUtil.h"
#include "Public_ConfigOp.h"
#include "myconf.h"
