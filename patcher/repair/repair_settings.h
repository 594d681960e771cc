#pragma once
// The repair's configuration keys of section "Loriat": "RepairSite", "RepairProt",
// "RepairManifest" and "RepairPath". Without any of them there is no repair.
#include "patcher/repair/repair_run.h"

// The four keys as they stand.
REPAIRSITE ReadRepairSite();
// Null when the keys are all missing or all valid; otherwise what is wrong: some set
// and others missing, a protocol other than "http" or "https", a manifest path not
// beginning with "/", a folder path not beginning and ending with "/".
const char* CheckRepairSettings();
// All four set and valid.
bool IsRepairAvailable();
