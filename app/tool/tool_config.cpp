#include "app/tool/tool_config.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "app/tool/config_warnings.h"
#include "app/tool/tool_files.h"
#include "config/bini_backend.h"
#include "config/config_init.h"
#include "config/profile_backend.h"
#include "support/file_stream.h"
#include "support/stream.h"

bool LoadToolConfiguration(const char* path, bool warnUnknownKeys) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path, sizeof(full), full, nullptr);
  if (length == 0 || length >= sizeof(full) || !IsExistingFile(full)) {
    fprintf(stderr, "tovanel-tool: cannot open %s\n", path);
    return false;
  }
  char magic[4] = {};
  {
    CStreamRef stream;
    size_t done = 0;
    if (OpenReadStream(full, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) stream->ReadAt(0, magic, sizeof(magic), &done);
  }
  bool bini = memcmp(magic, "BIni", 4) == 0;
  if (warnUnknownKeys) {
    // The configuration check: what the launcher would never read is named, the run goes on.
    CAllocPtr bytes;
    size_t size = 0;
    if (ReadToolFile(full, &bytes, &size)) WarnUnknownKeys(path, bytes.as<char>(), size);
  }
  CConfigStore* store = GlobalConfig();
  store->Init(&g_profileBackend);
  if (!LoadConfigSource(store, bini ? &g_biniBackend : &g_profileBackend, full, CONFIGSOURCE_TRUSTED)) {
    fprintf(stderr, "tovanel-tool: cannot read the configuration %s\n", path);
    return false;
  }
  return true;
}
