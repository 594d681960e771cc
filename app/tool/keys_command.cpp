// tovanel-tool keys: the catalogue of every configuration key the launcher reads, as
// the key checks know it, one line per key.
#include <stdio.h>
#include <string.h>

#include "app/tool/tool_commands.h"
#include "config/config_catalogue.h"

namespace {

// Prints the configuration key catalogue to standard output as tab-separated rows, without a
// heading line. RunKeysCommand passes each entry of the array to PrintRow, then the rename list's
// entry, which comes from a call of its own and is not counted in the array's size.
const char kUsage[] =
    "usage: tovanel-tool keys\n"
    "  Every configuration key the launcher reads or writes, one line each, separated by\n"
    "  tabs: section, key, type, value when absent, notes, description.\n"
    "  tovanel-tool help KEY gives the whole reference of one.\n";

// The first matching flag decides, so a key with both CONFIGKEY_USER_ONLY and
// CONFIGKEY_WRITTEN_BACK gets only the first text.
const char* Notes(uint32_t flags) {
  if (flags & CONFIGKEY_USER_ONLY) return "user file only, written back";
  if (flags & CONFIGKEY_WRITTEN_BACK) return "written back";
  if (flags & CONFIGKEY_BUILT_IN_ONLY) return "never from the user file";
  return "";
}

void PrintRow(const CONFIGKEYINFO& key) {
  printf("%s\t%s\t%s\t%s\t%s\t%s\n", ConfigSectionKindText(key.section), key.name, ConfigValueTypeText(key.type),
         key.absent[0] ? key.absent : "(empty)", Notes(key.flags), key.summary);
}

}  // namespace

int RunKeysCommand(int argc, char**) {
  if (argc != 1) {
    fputs(kUsage, stderr);
    return 2;
  }
  size_t count = 0;
  const CONFIGKEYINFO* keys = ConfigKeyCatalogue(&count);
  for (size_t i = 0; i < count; ++i) PrintRow(keys[i]);
  PrintRow(*ConfigRenameListInfo());
  // Rows still buffered are written here, so a failing write gives exit code 1.
  return fflush(stdout) == 0 ? 0 : 1;
}
