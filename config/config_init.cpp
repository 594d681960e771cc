#include "config/config_init.h"

#include <string.h>

#include "config/bini_backend.h"
#include "config/config_keys.h"
#include "config/config_value.h"
#include "config/developer_dump.h"
#include "config/profile_backend.h"
#include "support/allocator.h"
#include "support/command_line.h"
#include "support/file_stream.h"
#include "support/path.h"
#include "support/text.h"

namespace {

CConfigStore g_config;
char g_userPath[MAX_PATH] = "";

// Equal to DEVMODE_DUMP in config_keys.h; the two must change together, or IsDevMode and the dump
// disagree.
constexpr int32_t kDumpCode = 1852037419;

// Marks deleted, in the user file's "Loriat", every key that the built-in
// "PolicyNoUserConfigList" protects; keys beginning with "_" stay the user's. The
// operator's signature key is always protected: a file that anyone on the machine may
// edit must not be able to swap it or turn the check off.
bool ProtectKeys(const CConfigStore* target, CConfigStore* user) {
  user->Delete(kConfigSection, kPatchSignatureKeyName);
  CAllocPtr list(DuplicateString(target->Get(kConfigSection, "PolicyNoUserConfigList")));
  if (!list) return false;
  size_t count = 0;
  Tokenize(list.as<char>(), ';', nullptr, 0, &count, 0);
  if (count == 0) return true;
  CAllocPtr array(Allocate(count * sizeof(char*)));
  if (!array) return false;
  char** names = array.as<char*>();
  Tokenize(list.as<char>(), ';', names, count, &count, 0);
  for (size_t i = 0; i < count; ++i)
    if (names[i][0] != '_') user->Delete(kConfigSection, names[i]);
  return true;
}

bool HasConfigResource(HMODULE module, const char* name) {
  return FindResourceA(module, name, MAKEINTRESOURCEA(10)) != nullptr;
}

// "CONFIG+": a BIni document in the executable, read through a memory stream.
bool LoadBIniResource(HMODULE module) {
  DWORD size = 0;
  const void* bytes = nullptr;
  if (!LoadResourceBytes(module, MAKEINTRESOURCEA(10), "CONFIG+", &size, &bytes)) return false;
  CStreamRef stream;
  if (!CreateMemoryStream(const_cast<void*>(bytes), size, stream.put())) return false;
  BVIONAME name;
  // The backend takes its source as a text pointer, so the address of name travels through that
  // argument; name and stream must live until the load returns.
  MakeBvioName(stream.get(), &name);
  return LoadConfigSource(&g_config, &g_biniBackend, reinterpret_cast<const char*>(&name),
                          CONFIGSOURCE_TRUSTED);
}

// "CONFIG": INI text in the executable; the profile functions need a file, so it goes
// through a temporary one that is deleted again.
bool LoadIniResource(HMODULE module) {
  DWORD size = 0;
  const void* bytes = nullptr;
  if (!LoadResourceBytes(module, MAKEINTRESOURCEA(10), "CONFIG", &size, &bytes)) return false;
  char path[MAX_PATH];
  CHandle file(MakeTempFileName("~lrt", "tmp", 0, true, path, sizeof(path)));
  if (!file.IsValid()) return false;
  DWORD written = 0;
  // A short write counts as failure, so a cut-off document is never loaded.
  bool ok = WriteFile(file.get(), bytes, size, &written, nullptr) && written == size;
  file.Close();
  if (ok) ok = LoadConfigSource(&g_config, &g_profileBackend, path, CONFIGSOURCE_TRUSTED);
  DeleteFileA(path);
  return ok;
}

bool LoadBuiltInSource(const CONFIGPLACES& places) {
  // Presence alone picks the source: a "CONFIG+" that exists but fails to load makes the start
  // fail and does not fall through to "CONFIG".
  if (HasConfigResource(places.resources, "CONFIG+")) return LoadBIniResource(places.resources);
  if (HasConfigResource(places.resources, "CONFIG")) return LoadIniResource(places.resources);
  if (!places.biniPath || !IsExistingFile(places.biniPath)) return true;
  return LoadConfigSource(&g_config, &g_biniBackend, places.biniPath, CONFIGSOURCE_TRUSTED);
}

bool FillConfig(const CONFIGPLACES& places) {
  g_config.Init(&g_profileBackend);
  // The start-up default, never written back.
  if (!g_config.Set(kConfigSection, "FontSize", "9")) return false;
  // Set marked the default dirty; clearing the flags keeps the next save from writing it to the
  // user file.
  g_config.SetDirtyAll(false);
  if (!LoadBuiltInSource(places)) return false;
  // Without a usable path the run goes on with the built-in values, and the empty g_userPath tells
  // SaveUserConfig that there is no file.
  if (!places.userPath || !CopyChecked(g_userPath, places.userPath, sizeof(g_userPath))) {
    g_userPath[0] = '\0';
    return true;
  }
  return LoadConfigSource(&g_config, &g_profileBackend, g_userPath, CONFIGSOURCE_USER);
}

}  // namespace

CConfigStore* GlobalConfig() { return &g_config; }

const char* UserConfigPath() { return g_userPath; }

bool LoadConfigSource(CConfigStore* target, const CONFIGBACKEND* backend, const char* source,
                      CONFIGSOURCEKIND kind) {
  // The target is touched only by Merge, so a source that cannot be read or filtered leaves it as
  // it was.
  CConfigStore loaded;
  loaded.Init(backend);
  if (!loaded.Load(source)) return false;
  if (kind == CONFIGSOURCE_TRUSTED) loaded.DeleteReservedKeys();
  if (kind == CONFIGSOURCE_USER && !ProtectKeys(target, &loaded)) return false;
  bool ok = target->Merge(loaded);
  loaded.Release();
  return ok;
}

bool ConfigInit(HMODULE module) {
  char bini[MAX_PATH];
  char user[MAX_PATH];
  // The paths point at local arrays that end with this call, which is why FillConfig copies the
  // user path into g_userPath.
  CONFIGPLACES places = {module, bini, user};
  if (!ModulePath(module, bini, sizeof(bini), nullptr, "bini")) places.biniPath = nullptr;
  if (!ModulePath(module, user, sizeof(user), nullptr, "ini")) places.userPath = nullptr;
  return ConfigInitFrom(places);
}

bool ConfigInitFrom(const CONFIGPLACES& places) {
  g_userPath[0] = '\0';
  if (!FillConfig(places)) {
    g_config.Release();
    g_userPath[0] = '\0';
    return false;
  }
  if (ParseConfigNumber(g_config.Get(kConfigSection, "DevMode")) == kDumpCode)
    ShowDeveloperDump(&g_config);
  return true;
}

void ConfigRelease() {
  g_config.Release();
  ReleaseStringRefs();
}

bool SaveUserConfig() {
  // With no file to write to, only a store without unsaved changes counts as saved.
  if (!g_userPath[0]) return !g_config.IsDirty();
  return g_config.Save(g_userPath);
}
