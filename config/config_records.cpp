/*
 * Reads the per-item sections of the global store into plain records and walks them by kind. A
 * caller usually enumerates one kind and passes the item name it receives to the matching Get
 * function, which builds the section name again and looks it up. The records hold pointers and
 * copy no text, so they must not outlive the values they point to.
 */
#include "config/config_records.h"

#include <stdio.h>
#include <string.h>

#include "config/config_init.h"
#include "config/config_keys.h"
#include "config/config_value.h"
#include "support/text.h"

namespace {

// The item's section, or null when there is none or its name does not fit in the
// 64-byte buffer: a cut name would find another item's section.
const CONFIGSECTION* ItemSection(const char* kind, const char* item) {
  char name[64];
  int length = snprintf(name, sizeof(name), "%s.%s.%s", kConfigSection, kind, item);
  // snprintf returns the full length even when it cuts the text. A 48-byte browser name gives 16 +
  // 48 = 64 and is refused, while a 48-byte button name gives 63 and still fits with its
  // terminator.
  if (length < 0 || static_cast<size_t>(length) >= sizeof(name)) return nullptr;
  return GlobalConfig()->FindSection(name);
}

// Accepts a null section, so the Get functions need no test of their own for an unknown item.
const char* Text(const CONFIGSECTION* section, const char* key) {
  const CONFIGKEY* k = section ? CConfigStore::FindKey(section, key) : nullptr;
  return k ? k->value : "";
}
const char* TextRef(const CONFIGSECTION* section, const char* key) {
  return ResolveStringRef(Text(section, key));
}
int32_t Number(const CONFIGSECTION* section, const char* key) {
  return ParseConfigNumber(Text(section, key));
}

struct ITEMWALK {
  CONFIGITEMPROC callback;
  void* user;
  uint32_t number;
};

// Adapts the store's callback to the caller's. The number counts the sections handed on, from 0,
// and "Loriat.Buttons.Exit" yields the name "Exit"; the caller's result goes back unchanged and
// ends the walk when false.
bool ItemProc(CConfigStore*, CONFIGSECTION*, const char* name, void* user) {
  auto* walk = static_cast<ITEMWALK*>(user);
  const char* dot = FindLastChar(name, '.');
  return walk->callback(walk->number++, name, dot ? dot + 1 : name, walk->user);
}

void EnumerateItems(const char* prefix, CONFIGITEMPROC callback, void* user) {
  // Can live on the stack because the walk is finished before this function returns.
  ITEMWALK walk = {callback, user, 0};
  GlobalConfig()->EnumerateSectionsWithPrefix(prefix, ItemProc, &walk);
}

}  // namespace

void GetButton(const char* name, BUTTONCONFIG* out) {
  const CONFIGSECTION* s = ItemSection("Buttons", name);
  out->x = Number(s, "X");
  out->y = Number(s, "Y");
  out->w = Number(s, "W");
  out->h = Number(s, "H");
  out->actionType = Number(s, "ActionType");
  out->displayName = TextRef(s, "DisplayName");
  out->actionData = TextRef(s, "ActionData");
  // Read without TextRef, so a leading "#" stays part of the value.
  out->actionHandler = Text(s, "ActionHandler");
}

void GetBrowser(const char* name, BROWSERCONFIG* out) {
  const CONFIGSECTION* s = ItemSection("Browsers", name);
  out->x = Number(s, "X");
  out->y = Number(s, "Y");
  out->w = Number(s, "W");
  out->h = Number(s, "H");
  out->url = TextRef(s, "Url");
}

void GetPatcher(const char* name, PATCHERCONFIG* out) {
  const CONFIGSECTION* s = ItemSection("Patchers", name);
  out->infFile = Text(s, "InfFile");
  out->pakFile = Text(s, "PakFile");
  out->webList = Text(s, "WebList");
  out->webPath = Text(s, "WebPath");
  out->webSite = Text(s, "WebSite");
  out->webProt = Text(s, "WebProt");
  out->infPatchMin = Number(s, "InfPatchMin");
  out->infPatchMax = Number(s, "InfPatchMax");
  out->webListVer = Number(s, "WebListVer");
  out->webFlag = Number(s, "WebFlag");
  out->tryNext = Number(s, "TryNext") != 0;
}

void EnumerateButtons(CONFIGITEMPROC callback, void* user) {
  EnumerateItems(kButtonsPrefix, callback, user);
}
void EnumerateBrowsers(CONFIGITEMPROC callback, void* user) {
  EnumerateItems(kBrowsersPrefix, callback, user);
}
void EnumeratePatchers(CONFIGITEMPROC callback, void* user) {
  EnumerateItems(kPatchersPrefix, callback, user);
}
