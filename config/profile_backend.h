#pragma once
// The configuration backend over INI files, through the Windows profile functions.
// Open keeps a copy of the path and does not touch the file: a missing file is an
// empty source. Write with a missing value or key deletes the key or the section.
#include "config/config_store.h"

extern const CONFIGBACKEND g_profileBackend;
