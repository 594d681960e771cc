#pragma once
// One factory per handler kind. Each makes a new handler with count 1 (the caller owns
// that reference) and gives null when it cannot be made; the handler manager then
// simply goes without it. Each factory is defined in its handler's own source file.
#include "patcher/handlers/vorn_han.h"

IVornHan* CreateCopyHandler();   // copy_handler.cpp
IVornHan* CreateGrfHandler();    // grf_handler.cpp
IVornHan* CreateRgzHandler();    // rgz_handler.cpp
IVornHan* CreateZipHandler();    // zip_handler.cpp
IVornHan* Create7ZipHandler();   // sevenzip_handler.cpp
