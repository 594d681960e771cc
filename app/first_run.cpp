/*
 * Creates a four-byte zero state file for each patcher section in turn; a false result from
 * CreateStateFile is passed on through StateFileProc to end the walk.
 */
#include "app/first_run.h"

#include <windows.h>
#include <string.h>

#include "config/config_records.h"
#include "support/file_stream.h"

namespace {

bool CreateStateFile(const char* name) {
  if (strchr(name, '\\') || strchr(name, '/')) return false;
  if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return false;
  // CREATE_NEW fails if the file has appeared since the check above, so existing patch state is
  // never overwritten.
  CHandle file(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  const uint32_t state = 0;
  DWORD written = 0;
  return WriteFile(file.get(), &state, sizeof(state), &written, nullptr) && written == sizeof(state);
}

bool StateFileProc(uint32_t, const char*, const char* name, void*) {
  PATCHERCONFIG patcher;
  GetPatcher(name, &patcher);
  return CreateStateFile(patcher.infFile);
}

}  // namespace

void InitializeMissingStateFiles() { EnumeratePatchers(StateFileProc, nullptr); }
