#include "config/config_records.h"

#include <stdio.h>
#include <string.h>

#include "config/config_init.h"
#include "config/config_keys.h"
#include "support/text.h"

namespace {

struct ITEMSECTION {
  char name[64];
};

void ItemSection(const char* kind, const char* item, ITEMSECTION* out) {
  snprintf(out->name, sizeof(out->name), "%s.%s.%s", kConfigSection, kind, item);
}

struct ITEMWALK {
  CONFIGITEMPROC callback;
  void* user;
  uint32_t number;
};

bool ItemProc(CConfigStore*, CONFIGSECTION*, const char* name, void* user) {
  auto* walk = static_cast<ITEMWALK*>(user);
  const char* dot = FindLastChar(name, '.');
  return walk->callback(walk->number++, name, dot ? dot + 1 : name, walk->user);
}

void EnumerateItems(const char* prefix, CONFIGITEMPROC callback, void* user) {
  ITEMWALK walk = {callback, user, 0};
  GlobalConfig()->EnumerateSectionsWithPrefix(prefix, ItemProc, &walk);
}

}  // namespace

void GetButton(const char* name, BUTTONCONFIG* out) {
  ITEMSECTION s;
  ItemSection("Buttons", name, &s);
  out->x = GetConfigNumber(s.name, "X");
  out->y = GetConfigNumber(s.name, "Y");
  out->w = GetConfigNumber(s.name, "W");
  out->h = GetConfigNumber(s.name, "H");
  out->actionType = GetConfigNumber(s.name, "ActionType");
  out->displayName = GetConfigTextRef(s.name, "DisplayName");
  out->actionData = GetConfigTextRef(s.name, "ActionData");
  out->actionHandler = GetConfigText(s.name, "ActionHandler");
}

void GetBrowser(const char* name, BROWSERCONFIG* out) {
  ITEMSECTION s;
  ItemSection("Browsers", name, &s);
  out->x = GetConfigNumber(s.name, "X");
  out->y = GetConfigNumber(s.name, "Y");
  out->w = GetConfigNumber(s.name, "W");
  out->h = GetConfigNumber(s.name, "H");
  out->url = GetConfigTextRef(s.name, "Url");
}

void GetPatcher(const char* name, PATCHERCONFIG* out) {
  ITEMSECTION s;
  ItemSection("Patchers", name, &s);
  out->infFile = GetConfigText(s.name, "InfFile");
  out->pakFile = GetConfigText(s.name, "PakFile");
  out->webList = GetConfigText(s.name, "WebList");
  out->webPath = GetConfigText(s.name, "WebPath");
  out->webSite = GetConfigText(s.name, "WebSite");
  out->webProt = GetConfigText(s.name, "WebProt");
  out->infPatchMin = GetConfigNumber(s.name, "InfPatchMin");
  out->infPatchMax = GetConfigNumber(s.name, "InfPatchMax");
  out->webListVer = GetConfigNumber(s.name, "WebListVer");
  out->webFlag = GetConfigNumber(s.name, "WebFlag");
  out->tryNext = GetConfigBoolean(s.name, "TryNext");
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
