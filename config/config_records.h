#pragma once
// The per-item sections: "Loriat.Buttons.<name>", "Loriat.Browsers.<name>" and
// "Loriat.Patchers.<name>", each read into one record. Texts point into the global
// store (or the loaded string table for "#ID" texts) and are never null.
#include <stdint.h>

constexpr const char kButtonsPrefix[] = "Loriat.Buttons.";
constexpr const char kBrowsersPrefix[] = "Loriat.Browsers.";
constexpr const char kPatchersPrefix[] = "Loriat.Patchers.";

struct BUTTONCONFIG {
  int32_t x, y, w, h;
  int32_t actionType;
  const char* displayName;    // text or #ID: caption and tooltip
  const char* actionData;     // text or #ID: the action's argument
  const char* actionHandler;  // file class for shell actions
};

struct BROWSERCONFIG {
  int32_t x, y, w, h;
  const char* url;  // text or #ID
};

struct PATCHERCONFIG {
  const char* infFile;   // local patch-state file
  const char* pakFile;   // the GRF archive patched
  const char* webList;   // patch list path below webPath
  const char* webPath;   // path of the patch files on the server
  const char* webSite;   // host, or ";"-separated hosts
  const char* webProt;   // "http" or "https"
  int32_t infPatchMin;   // 0: no limit
  int32_t infPatchMax;   // 0: no limit
  int32_t webListVer;    // patch-list format version
  int32_t webFlag;       // transfer flags
  bool tryNext;          // the next patcher section is this one's fallback
};

// The section of an item is "Loriat.<kind>.<name>" of at most 63 characters: an item
// whose name is longer (over 47 bytes, 48 for buttons) finds no section and reads as
// all defaults.
void GetButton(const char* name, BUTTONCONFIG* out);
void GetBrowser(const char* name, BROWSERCONFIG* out);
void GetPatcher(const char* name, PATCHERCONFIG* out);

// Walks the item sections in store order (the prefix compared with letter case) until
// the callback returns false. The item name is the text after the section name's
// last ".".
typedef bool (*CONFIGITEMPROC)(uint32_t number, const char* section, const char* name,
                               void* user);
void EnumerateButtons(CONFIGITEMPROC callback, void* user);
void EnumerateBrowsers(CONFIGITEMPROC callback, void* user);
void EnumeratePatchers(CONFIGITEMPROC callback, void* user);
