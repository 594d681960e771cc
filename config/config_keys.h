#pragma once
// One accessor per key of section "Loriat". Results come from the global store: texts
// point into it (valid until that key is changed) and are never null; missing numbers
// and booleans read as 0 and false, missing colours as CONFIG_COLOR_INVALID.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "config/config_value.h"

constexpr const char kConfigSection[] = "Loriat";

// Generic reads of any section of the global store.
const char* GetConfigText(const char* section, const char* key);
int32_t GetConfigNumber(const char* section, const char* key);
bool GetConfigBoolean(const char* section, const char* key);
COLORREF GetConfigColor(const char* section, const char* key);
// Text, with a leading "#" standing for a string-table entry (ResolveStringRef).
const char* GetConfigTextRef(const char* section, const char* key);

// Login and client start.
const char* GetConfigID();
bool GetCheckSave();
bool GetCheckSavePassword();
const char* GetSavedUserName();  // "UserName"
int32_t GetUserNameMin();
int32_t GetPassWordMin();
bool GetHashMD5();
const char* GetHashMD5Salt();
bool GetSecondInstance();
uint32_t GetMiscInfo();              // a bit mask
uint32_t GetMiscInfoLastAgreed();    // "_MiscInfoLastAgreed", written with "%u"
const char* GetExternalArgsText();   // "ExternalArgs" as stored
int32_t GetAutoEnter();
const char* GetLaunchMutex();
bool GetConfigIsReady();

// Patching. "PatchSignatureKey": the operator's ECDSA P-256 public key, the base64 of
// its DER SubjectPublicKeyInfo; when set, every patch list and patch file must be
// signed with it. Only a trusted source sets it: the user file never does.
constexpr const char kPatchSignatureKeyName[] = "PatchSignatureKey";
const char* GetPatchSignatureKey();

// Policies.
bool GetPolicyNoCheckSave();
bool GetPolicyNoTrayIcon();
bool GetPolicyNoSessionPassword();
bool GetPolicyNoCredentials();
bool GetPolicyNoCheckPatchRotten();
const char* GetPolicyNoUserConfigList();

// Developer mode: on for the two developer codes; the second also writes the dump.
constexpr int32_t DEVMODE_ON = 1730526148;
constexpr int32_t DEVMODE_DUMP = 1852037419;
int32_t GetDevMode();
bool IsDevMode();

// Window, skin and controls.
const char* GetFontFace();
int32_t GetFontSize();
int32_t GetFontSize2();
const char* GetSkinDirectory();
int32_t GetSkinTransparencyType();
bool GetButtonHotTrack();
bool GetButtonTransparency();
int32_t GetEditBackground();
COLORREF GetEditBackgroundColor();
COLORREF GetEditForegroundColor();
bool GetEditFrame();
int32_t GetProgressCenterMode();
int32_t GetProgressCenterModeOrigin();
int32_t GetProgressCenterModeDeadArea();
int32_t GetProgressValueMode();
// "PlainDownloadText" 1: a download shows "name - done/total" in bytes instead of its
// sizes, rate and time left.
bool GetPlainDownloadText();
bool GetShowWindowCaption();
bool GetWindowCornerStyle();
int32_t GetStatusBackground();
COLORREF GetStatusBackgroundColor();
COLORREF GetStatusForegroundColor();
int32_t GetStatusTextAlign();
const char* GetMediaBackground();
int32_t GetMediaBackgroundFlags();
int32_t GetMediaForegroundFlags();
bool GetMediaForegroundMute();

// Repair of the installation (all four set, or no repair).
const char* GetRepairSite();      // host[:port], ";" before each mirror
const char* GetRepairProt();      // "http" or "https"
const char* GetRepairManifest();  // the manifest's URL path
const char* GetRepairPath();      // URL folder of the reference installation

// Place of a fixed control from "<control>.X", ".Y", ".W" and ".H", for the controls
// below (the progress bar has only X and Y: its size comes from the skin).
struct CONTROLPLACE {
  int32_t x, y, w, h;
};
constexpr const char kControlUserName[] = "IDC_USERNAME";
constexpr const char kControlPassword[] = "IDC_PASSWORD";
constexpr const char kControlCheckSave[] = "IDC_CHECKSAVE";
constexpr const char kControlStatusBar[] = "IDC_STATUSBAR";
constexpr const char kControlProgressBar[] = "IDC_PROGRESSBAR";
void GetControlPlace(const char* control, CONTROLPLACE* out);
const char* GetCheckSaveDisplayName();  // "IDC_CHECKSAVE.DisplayName", text or #ID
// What a screen reader says of the login fields: the labels the skin shows beside
// them. "IDC_USERNAME.DisplayName" and "IDC_PASSWORD.DisplayName", text or #ID; when
// empty, the strings 1130 "Account name" and 1131 "Password" of the player's language.
constexpr const char kUserNameDisplayNameKey[] = "IDC_USERNAME.DisplayName";
constexpr const char kPasswordDisplayNameKey[] = "IDC_PASSWORD.DisplayName";
const char* GetUserNameDisplayName();
const char* GetPasswordDisplayName();

// Write-back: each changes one key and saves the user file; a save failure is not
// reported and the key stays changed in memory.
void SetCheckSave(bool on);
void SetMediaForegroundMute(bool on);
void SetUserName(const char* name);  // null deletes the key
void SetMiscInfoLastAgreed(uint32_t value);

// "ExternalArgs" split at ";" (empty tokens between separators skipped, a trailing ";"
// gives a last empty token): one allocation holding the pointer array and a copy of
// the text, freed by the caller with Free. False when memory runs out.
bool IsExternalArgsEmpty();
bool GetExternalArgs(size_t* count, char*** args);
