#pragma once

#include "QTextEditCanClear.h"
