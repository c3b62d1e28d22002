#pragma once

#include "QLineEdit_Can_Drop.h"
