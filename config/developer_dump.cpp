/*
 * Writes a configuration store as INI text and has the shell open the result. WriteDeveloperDump
 * walks the sections and keys in store order, leaves out deleted entries, and gives up at the
 * first failed write. ShowDeveloperDump creates the temporary file, fills and closes it, and only
 * then passes its path to the shell.
 */
#include "config/developer_dump.h"

#include <shellapi.h>
#include <string.h>

#include "config/config_keys.h"
#include "support/file_stream.h"
#include "support/p256_public_key.h"
#include "support/system.h"

#ifndef TOVANEL_VERSION_PARTS
// Must expand to four comma-separated numbers: they become the four "%u" arguments of kHeader.
#define TOVANEL_VERSION_PARTS 0, 0, 0, 0
#endif

namespace {

// The editor hint names the encoding in full-width letters, written as UTF-8 bytes.
const char kHeader[] =
    "; Tovanel, Version %u.%u.%u.%u\r\n; Developer Configuration Dump\r\n;\r\n\r\n"
    "; -*- \xEF\xBC\xB5\xEF\xBC\xB4\xEF\xBC\xA6\xEF\xBC\x8D\xEF\xBC\x98 -*-\r\n\r\n";

// Whoever prepares the launcher compares this with the SHA-256 of their own public key.
bool WriteKeyFingerprint(HANDLE file, const char* value) {
  // An empty key gets no line, and that counts as success.
  if (!value[0]) return true;
  P256PUBLICKEY key;
  P256KeyProblem problem = ParseP256PublicKeyText(value, &key);
  char fingerprint[SHA256_HEX_SIZE];
  // A bad key is reported in the dump itself and does not end it; false still means only that the
  // write failed.
  if (problem != P256KeyProblem::None || !FormatP256Fingerprint(key, fingerprint))
    return WriteFormatted(file, "; not a valid P-256 public key: %s\r\n", P256KeyProblemText(problem));
  return WriteFormatted(file, "; fingerprint (SHA-256 of the key): %s\r\n", fingerprint);
}

}  // namespace

bool WriteDeveloperDump(const CConfigStore* store, HANDLE file) {
  if (!WriteFormatted(file, kHeader, TOVANEL_VERSION_PARTS)) return false;
  for (const CONFIGSECTION* s = store->FirstSection(); s; s = s->next) {
    if (s->deleted) continue;
    if (!WriteFormatted(file, "[%s]\r\n", s->name)) return false;
    for (const CONFIGKEY* k = s->firstKey; k; k = k->next) {
      // Deleted keys stay linked in the store until a Save, so the walk has to skip them.
      if (k->deleted || k->name[0] == '_') continue;
      if (!WriteFormatted(file, "%s=%s\r\n", k->name, k->value)) return false;
      // The fingerprint follows its key directly, on a line starting with ";", which the INI
      // parser skips as a comment.
      if (ConfigNamesEqual(s->name, kConfigSection) && ConfigNamesEqual(k->name, kPatchSignatureKeyName) &&
          !WriteKeyFingerprint(file, k->value))
        return false;
    }
    if (!WriteFormatted(file, "; End of section: %s\r\n", s->name)) return false;
  }
  return true;
}

void MakeDeveloperDumpRequest(const char* path, SHELLEXECUTEINFOA* info) {
  memset(info, 0, sizeof(*info));
  info->cbSize = sizeof(*info);
  info->fMask = SEE_MASK_NOASYNC;  // 0x100: returns once the shell has started the document
  info->lpFile = path;
  info->nShow = SW_SHOWNORMAL;
}

bool ShowDeveloperDump(const CConfigStore* store) {
  char path[MAX_PATH];
  CHandle file(MakeTempFileName("~dev", "ini", 0, true, path, sizeof(path)));
  if (!file.IsValid()) return false;
  bool ok = WriteDeveloperDump(store, file.get());
  // Closed before the shell is called, so the file is complete and no longer held open here when
  // another program reads it.
  file.Close();
  if (!ok) return false;
  SHELLEXECUTEINFOA info;
  MakeDeveloperDumpRequest(path, &info);
  return ShellOpenAsync(&info);
}
