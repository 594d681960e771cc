/*
 * Reads the four repair keys and tells whether they describe a usable site; no keys at all is a
 * valid setting that just leaves the repair off.
 */
#include "patcher/repair/repair_settings.h"

#include <string.h>

#include "config/config_keys.h"

REPAIRSITE ReadRepairSite() {
  return {GetRepairProt(), GetRepairSite(), GetRepairManifest(), GetRepairPath()};
}

const char* CheckRepairSettings() {
  REPAIRSITE site = ReadRepairSite();
  int set = (site.protocol[0] != 0) + (site.hosts[0] != 0) + (site.manifestPath[0] != 0) + (site.folderPath[0] != 0);
  if (set == 0) return nullptr;
  if (set != 4) return "\"RepairSite\", \"RepairProt\", \"RepairManifest\" and \"RepairPath\" must be set together.";
  if (strcmp(site.protocol, "http") != 0 && strcmp(site.protocol, "https") != 0) return "Unsupported \"RepairProt\".";
  if (site.manifestPath[0] != '/') return "\"RepairManifest\" must begin with a slash (/).";
  // All four keys are non-empty here, so length - 1 cannot wrap; a lone "/" passes both tests.
  size_t length = strlen(site.folderPath);
  if (site.folderPath[0] != '/' || site.folderPath[length - 1] != '/')
    return "\"RepairPath\" must begin and end with a slash (/).";
  return nullptr;
}

// CheckRepairSettings also returns null when no key is set, so the first test is needed too.
bool IsRepairAvailable() { return IsRepairConfigured(ReadRepairSite()) && !CheckRepairSettings(); }
