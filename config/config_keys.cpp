/*
 * Answers typed questions about the configuration by looking the key up in the global store at the
 * time of the call and converting its text. Nothing is kept between calls, so a value changed by a
 * setter shows at the next read. The reads go through GetConfigText, whose empty string for a
 * missing key is what the parsers turn into 0, false or the invalid colour. The setters change the
 * store first and then call SaveUserConfig, which writes only what the store has marked as
 * changed.
 */
#include "config/config_keys.h"

#include <stdio.h>
#include <string.h>

#include "config/config_init.h"
#include "support/allocator.h"
#include "support/command_line.h"

const char* GetConfigText(const char* section, const char* key) {
  return GlobalConfig()->Get(section, key);
}
int32_t GetConfigNumber(const char* section, const char* key) {
  return ParseConfigNumber(GetConfigText(section, key));
}
// Any non-zero number counts as true, so "1", "2" and "-1" all do. A word such as "true" has no
// digits, parses as 0 and reads as false.
bool GetConfigBoolean(const char* section, const char* key) {
  return GetConfigNumber(section, key) != 0;
}
COLORREF GetConfigColor(const char* section, const char* key) {
  return ParseConfigColor(GetConfigText(section, key));
}
// Plain text points into the store, "#" text into the loaded string table, where it lasts until
// ReleaseStringRefs.
const char* GetConfigTextRef(const char* section, const char* key) {
  return ResolveStringRef(GetConfigText(section, key));
}

namespace {

const char* Text(const char* key) { return GetConfigText(kConfigSection, key); }
int32_t Number(const char* key) { return GetConfigNumber(kConfigSection, key); }
bool Boolean(const char* key) { return GetConfigBoolean(kConfigSection, key); }
COLORREF Color(const char* key) { return GetConfigColor(kConfigSection, key); }

// 16 bytes are enough: the largest value, 4294967295, takes ten digits and a NUL. When Set runs
// out of memory the save is skipped.
void SetUnsigned(const char* key, uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "%u", value);
  if (GlobalConfig()->Set(kConfigSection, key, text)) SaveUserConfig();
}

}  // namespace

const char* GetConfigID() { return Text("ConfigID"); }
bool GetCheckSave() { return Boolean("CheckSave"); }
bool GetCheckSavePassword() { return Boolean("CheckSavePassword"); }
const char* GetSavedUserName() { return Text("UserName"); }
int32_t GetUserNameMin() { return Number("UserNameMin"); }
int32_t GetPassWordMin() { return Number("PassWordMin"); }
bool GetHashMD5() { return Boolean("HashMD5"); }
const char* GetHashMD5Salt() { return Text("HashMD5Salt"); }
bool GetSecondInstance() { return Boolean("SecondInstance"); }
// Parsed as unsigned because a mask may use the top bit: "2147483648" keeps its value here, while
// Number would saturate it to 2147483647.
uint32_t GetMiscInfo() { return ParseConfigUnsigned(Text("MiscInfo")); }
uint32_t GetMiscInfoLastAgreed() { return ParseConfigUnsigned(Text("_MiscInfoLastAgreed")); }
const char* GetExternalArgsText() { return Text("ExternalArgs"); }
int32_t GetAutoEnter() { return Number("AutoEnter"); }
const char* GetLaunchMutex() { return Text("LaunchMutex"); }
bool GetConfigIsReady() { return Boolean("ConfigIsReady"); }
const char* GetPatchSignatureKey() { return Text(kPatchSignatureKeyName); }

bool GetPolicyNoCheckSave() { return Boolean("PolicyNoCheckSave"); }
bool GetPolicyNoTrayIcon() { return Boolean("PolicyNoTrayIcon"); }
bool GetPolicyNoSessionPassword() { return Boolean("PolicyNoSessionPassword"); }
bool GetPolicyNoCredentials() { return Boolean("PolicyNoCredentials"); }
bool GetPolicyNoCheckPatchRotten() { return Boolean("PolicyNoCheckPatchRotten"); }
const char* GetPolicyNoUserConfigList() { return Text("PolicyNoUserConfigList"); }

int32_t GetDevMode() { return Number("DevMode"); }
// Only the two exact codes switch it on; a "DevMode" of 1 leaves it off.
bool IsDevMode() {
  int32_t code = GetDevMode();
  return code == DEVMODE_ON || code == DEVMODE_DUMP;
}

const char* GetFontFace() { return Text("FontFace"); }
int32_t GetFontSize() { return Number("FontSize"); }
int32_t GetFontSize2() { return Number("FontSize2"); }
const char* GetSkinDirectory() { return Text("SkinDirectory"); }
int32_t GetSkinTransparencyType() { return Number("SkinTransparencyType"); }
bool GetButtonHotTrack() { return Boolean("ButtonHotTrack"); }
bool GetButtonTransparency() { return Boolean("ButtonTransparency"); }
int32_t GetEditBackground() { return Number("EditBackground"); }
COLORREF GetEditBackgroundColor() { return Color("EditBackgroundColor"); }
COLORREF GetEditForegroundColor() { return Color("EditForegroundColor"); }
bool GetEditFrame() { return Boolean("EditFrame"); }
int32_t GetProgressCenterMode() { return Number("ProgressCenterMode"); }
int32_t GetProgressCenterModeOrigin() { return Number("ProgressCenterModeOrigin"); }
int32_t GetProgressCenterModeDeadArea() { return Number("ProgressCenterModeDeadArea"); }
int32_t GetProgressValueMode() { return Number("ProgressValueMode"); }
bool GetPlainDownloadText() { return Boolean("PlainDownloadText"); }
bool GetShowWindowCaption() { return Boolean("ShowWindowCaption"); }
bool GetWindowCornerStyle() { return Boolean("WindowCornerStyle"); }
int32_t GetStatusBackground() { return Number("StatusBackground"); }
COLORREF GetStatusBackgroundColor() { return Color("StatusBackgroundColor"); }
COLORREF GetStatusForegroundColor() { return Color("StatusForegroundColor"); }
int32_t GetStatusTextAlign() { return Number("StatusTextAlign"); }
const char* GetMediaBackground() { return Text("MediaBackground"); }
int32_t GetMediaBackgroundFlags() { return Number("MediaBackgroundFlags"); }
int32_t GetMediaForegroundFlags() { return Number("MediaForegroundFlags"); }
bool GetMediaForegroundMute() { return Boolean("MediaForegroundMute"); }

const char* GetRepairSite() { return Text("RepairSite"); }
const char* GetRepairProt() { return Text("RepairProt"); }
const char* GetRepairManifest() { return Text("RepairManifest"); }
const char* GetRepairPath() { return Text("RepairPath"); }

void GetControlPlace(const char* control, CONTROLPLACE* out) {
  static const char* const kFields[] = {"X", "Y", "W", "H"};
  // Paired with kFields by index, so both lists must keep the same order.
  int32_t* values[] = {&out->x, &out->y, &out->w, &out->h};
  // The progress bar's size comes from the skin: it has no ".W" and ".H" keys.
  size_t fields = strcmp(control, kControlProgressBar) == 0 ? 2 : 4;
  // Cleared first, since for the progress bar the loop ends after x and y and would leave these
  // unset.
  out->w = out->h = 0;
  for (size_t i = 0; i < fields; ++i) {
    char key[64];
    snprintf(key, sizeof(key), "%s.%s", control, kFields[i]);
    *values[i] = Number(key);
  }
}

const char* GetCheckSaveDisplayName() {
  return GetConfigTextRef(kConfigSection, "IDC_CHECKSAVE.DisplayName");
}

namespace {

// A label that is empty, or names a string the table lacks, is the default's.
const char* DisplayNameOr(const char* key, const char* fallback) {
  // Resolved before the test: a "#" reference is not empty itself, but the string it names may be.
  const char* name = ResolveStringRef(GetConfigText(kConfigSection, key));
  return *name ? name : ResolveStringRef(fallback);
}

}  // namespace

const char* GetUserNameDisplayName() { return DisplayNameOr(kUserNameDisplayNameKey, "#1130"); }
const char* GetPasswordDisplayName() { return DisplayNameOr(kPasswordDisplayNameKey, "#1131"); }

void SetCheckSave(bool on) { SetUnsigned("CheckSave", on ? 1 : 0); }
void SetMediaForegroundMute(bool on) { SetUnsigned("MediaForegroundMute", on ? 1 : 0); }
void SetMiscInfoLastAgreed(uint32_t value) { SetUnsigned("_MiscInfoLastAgreed", value); }

void SetUserName(const char* name) {
  CConfigStore* store = GlobalConfig();
  // Only null deletes the key; an empty name is stored as an empty value.
  if (name) {
    if (!store->Set(kConfigSection, "UserName", name)) return;
  } else {
    // This only marks the key, which still answers with the old name until the save below removes
    // it.
    store->Delete(kConfigSection, "UserName");
  }
  SaveUserConfig();
}

bool IsExternalArgsEmpty() { return GetExternalArgsText()[0] == '\0'; }

// Works in two passes: count the tokens, then split a copy inside one block. For "a;b" with 8-byte
// pointers that is 2 pointers (16 bytes) plus 4 bytes of text, with the copy starting at byte 16.
// On failure the outputs stay 0 and null.
bool GetExternalArgs(size_t* count, char*** args) {
  *count = 0;
  *args = nullptr;
  const char* text = GetExternalArgsText();
  size_t length = strlen(text);
  // Without an array Tokenize only counts and leaves the text alone.
  size_t n = 0;
  Tokenize(const_cast<char*>(text), ';', nullptr, 0, &n, 0);
  size_t pointers = n * sizeof(char*);
  // Keeps the sum passed to Allocate from wrapping round to a small block; the product above is
  // not used before this check.
  if (n > (SIZE_MAX - length - 1) / sizeof(char*)) return false;
  void* block = Allocate(pointers + length + 1);
  if (!block) return false;
  char** array = static_cast<char**>(block);
  // The pointers come first, at the aligned start of the block; the characters need no alignment.
  char* copy = static_cast<char*>(block) + pointers;
  memcpy(copy, text, length + 1);
  // Splits the copy so that the store's own text stays whole.
  Tokenize(copy, ';', array, n, &n, 0);
  *count = n;
  *args = array;
  return true;
}
