#include "config/rename_list.h"

#include <windows.h>
#include <string.h>

#include "config/config_init.h"
#include "support/file_identity.h"
#include "support/file_stream.h"
#include "support/path.h"
#include "support/text.h"

namespace {

struct RENAMEWALK {
  PATCHRENAMEPROC callback;
  void* user;
  uint32_t number;
};

bool RenameKeyProc(CConfigStore*, const char*, CONFIGKEY* key, const char* name, void* user) {
  auto* walk = static_cast<RENAMEWALK*>(user);
  return walk->callback(walk->number++, name, key->value, walk->user);
}

// Two spellings of one file ("Data.grf" and "data.grf", ".\a.txt" and "a.txt", a
// trailing dot) are skipped: replacing the target would delete the source itself.
// The target is replaced by the move itself, so a move that fails (the source held
// open) leaves both files as they were.
bool ApplyOne(uint32_t, const char* from, const char* to, void* user) {
  if (!IsRenameNameAllowed(from) || !IsRenameNameAllowed(to) || !IsExistingFile(from)) return true;
  if (IsSameFilePath(from, to)) return true;
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) ++*static_cast<uint32_t*>(user);
  return true;
}

}  // namespace

void EnumeratePatchRenames(PATCHRENAMEPROC callback, void* user) {
  RENAMEWALK walk = {callback, user, 0};
  GlobalConfig()->EnumerateKeys(kPatchRenameSection, RenameKeyProc, &walk);
}

bool IsRenameNameAllowed(const char* name) {
  char copy[MAX_PATH];
  if (!name[0] || !CopyChecked(copy, name, sizeof(copy))) return false;
  // Windows takes "/" for "\", so the parent-step test must see both forms.
  ReplaceChar(copy, '/', '\\');
  if (copy[0] == '\\' || strchr(copy, ':')) return false;
  if (strcmp(copy, "..") == 0) return false;
  return !HasParentReference(copy);
}

uint32_t ApplyPatchRenameList() {
  uint32_t renamed = 0;
  EnumeratePatchRenames(ApplyOne, &renamed);
  return renamed;
}
