// The application framework: everything a module of the application includes.
#pragma once

#include <windows.h>

#include "ZfDefs.h"
#include "ZfString.h"
#include "ZfCollections.h"
