#include "config/config_catalogue.h"

#include <string.h>

#include "config/config_records.h"
#include "config/config_store.h"
#include "config/rename_list.h"

namespace {

constexpr CONFIGSECTIONKIND L = CONFIGSECTION_LAUNCHER;
constexpr CONFIGSECTIONKIND B = CONFIGSECTION_BUTTON;
constexpr CONFIGSECTIONKIND W = CONFIGSECTION_BROWSER;
constexpr CONFIGSECTIONKIND P = CONFIGSECTION_PATCHER;

constexpr CONFIGVALUETYPE TEXT = CONFIGVALUE_TEXT;
constexpr CONFIGVALUETYPE TEXTREF = CONFIGVALUE_TEXTREF;
constexpr CONFIGVALUETYPE NUMBER = CONFIGVALUE_NUMBER;
constexpr CONFIGVALUETYPE BOOLEAN = CONFIGVALUE_BOOLEAN;
constexpr CONFIGVALUETYPE COLOR = CONFIGVALUE_COLOR;
constexpr CONFIGVALUETYPE LIST = CONFIGVALUE_LIST;

constexpr uint32_t WB = CONFIGKEY_WRITTEN_BACK;
constexpr uint32_t USER = CONFIGKEY_USER_ONLY;
constexpr uint32_t BUILTIN = CONFIGKEY_BUILT_IN_ONLY;

const CONFIGKEYINFO kCatalogue[] = {
    // Start-up and single instance.
    {L, "ConfigIsReady", BOOLEAN, "0", 0, "must be 1, else the launcher stops with \"Configuration is not ready.\""},
    {L, "ConfigID", TEXT, "", 0, "names this configuration; with \"CheckSavePassword\" the saved password is kept under it"},
    {L, "SecondInstance", BOOLEAN, "0", 0, "allow more than one running launcher from the same folder"},
    {L, "DevMode", NUMBER, "0", 0,
     "developer mode: 1730526148 turns it on, 1852037419 also opens the configuration dump at start"},
    {L, "PolicyNoUserConfigList", LIST, "", 0, "keys of [Loriat] that the player's user file may not set"},
    {L, "PatchSignatureKey", TEXT, "", BUILTIN,
     "the operator's ECDSA P-256 public key (base64 of its DER form): patches must carry its signed sums"},
    // Login and client start.
    {L, "CheckSave", BOOLEAN, "0", WB, "the \"save login\" check box is ticked; written when the client starts"},
    {L, "CheckSavePassword", BOOLEAN, "0", 0, "also save the password when the check box is ticked"},
    {L, "UserName", TEXT, "", WB, "the saved user name; written when the client starts with the box ticked"},
    {L, "UserNameMin", NUMBER, "0", 0, "shortest user name accepted"},
    {L, "PassWordMin", NUMBER, "0", 0, "shortest password accepted"},
    {L, "HashMD5", BOOLEAN, "0", 0, "send the password as an MD5 digest"},
    {L, "HashMD5Salt", TEXT, "", 0, "salt template of the digest; must contain {password}"},
    {L, "MiscInfo", NUMBER, "0", 0, "bit mask of extra login information; bit 0: the network adapter's MAC address"},
    {L, "_MiscInfoLastAgreed", NUMBER, "0", WB | USER, "the \"MiscInfo\" value the player last agreed to"},
    {L, "ExternalArgs", LIST, "", 0, "the launcher's own arguments passed on to the client (texts or positions)"},
    {L, "AutoEnter", NUMBER, "0", 0,
     "1: start the client after patching; 2: also close after a failure, shown in a box"},
    {L, "LaunchMutex", TEXT, "", 0, "name of the mutex held while the client is started"},
    {L, "PolicyNoCheckSave", BOOLEAN, "0", 0, "hide the \"save login\" check box"},
    {L, "PolicyNoTrayIcon", BOOLEAN, "0", 0, "no notification-area icon while the client runs"},
    {L, "PolicyNoSessionPassword", BOOLEAN, "0", 0, "clear the password field after the client started"},
    {L, "PolicyNoCredentials", BOOLEAN, "0", 0, "no login fields; the client gets the forwarded arguments only"},
    {L, "PolicyNoCheckPatchRotten", BOOLEAN, "0", 0, "allow the client to start although patching did not complete"},
    // Window, skin and controls.
    {L, "FontFace", TEXT, "", 0, "face of the window font (at most 31 characters; a shipped font's face works)"},
    {L, "FontSize", NUMBER, "9", 0, "point size of the window font"},
    {L, "FontSize2", NUMBER, "0", 0, "point size of the status line's font, when it differs from \"FontSize\""},
    {L, "SkinDirectory", TEXT, "", 0, "folder beside the launcher whose PNG files stand in for missing skin images"},
    {L, "SkinTransparencyType", NUMBER, "0", 0, "how the skin's transparent parts shape the window"},
    {L, "ShowWindowCaption", BOOLEAN, "0", 0, "keep a normal window caption instead of the skin's shape"},
    {L, "WindowCornerStyle", BOOLEAN, "0", 0, "ask the system for square window corners"},
    {L, "ButtonHotTrack", BOOLEAN, "0", 0, "button strips carry hover frames"},
    {L, "ButtonTransparency", BOOLEAN, "0", 0, "buttons are drawn transparently over the skin"},
    {L, "EditBackground", NUMBER, "0", 0, "edit fields: 1 the skin shows through, 2 solid colours, else the system's"},
    {L, "EditBackgroundColor", COLOR, "invalid", 0, "background of the edit fields with \"EditBackground\" 2"},
    {L, "EditForegroundColor", COLOR, "invalid", 0, "text of the edit fields with \"EditBackground\" 2"},
    {L, "EditFrame", BOOLEAN, "0", 0, "remove the border of the edit fields"},
    {L, "StatusBackground", NUMBER, "0", 0, "status line: 1 the skin shows through, 2 a solid colour, else the system's"},
    {L, "StatusBackgroundColor", COLOR, "invalid", 0, "background of the status line with \"StatusBackground\" 2"},
    {L, "StatusForegroundColor", COLOR, "invalid", 0, "text of the status line with \"StatusBackground\" 1 or 2"},
    {L, "StatusTextAlign", NUMBER, "0", 0, "status text: 1 left, 2 right, else centred"},
    {L, "ProgressValueMode", NUMBER, "0", 0, "what the bar shows: 0 file and overall progress combined"},
    {L, "ProgressCenterMode", NUMBER, "0", 0, "how the bar's centre piece is drawn"},
    {L, "ProgressCenterModeOrigin", NUMBER, "0", 0, "origin of the bar's centre piece"},
    {L, "ProgressCenterModeDeadArea", NUMBER, "0", 0, "dead area of the bar's centre piece"},
    // Repair of the installation: all four, or no repair.
    {L, "RepairSite", LIST, "", 0, "host[:port] of the repair server, \";\" before each mirror (as \"WebSite\")"},
    {L, "RepairProt", TEXT, "", 0, "\"http\" or \"https\" for the repair server (as \"WebProt\")"},
    {L, "RepairManifest", TEXT, "", 0, "URL path of the repair manifest (tovanel-tool manifest), beginning with /"},
    {L, "RepairPath", TEXT, "", 0, "URL folder of the reference installation, beginning and ending with /"},
    {L, "PlainDownloadText", BOOLEAN, "0", 0,
     "1: a download shows the plain \"name - done/total\" bytes instead of sizes, rate and time left"},
    {L, "MediaBackground", TEXT, "", 0, "video or sound file played behind the controls (or a built-in clip)"},
    {L, "MediaBackgroundFlags", NUMBER, "0", 0,
     "1: do not start by itself; 2: play on while minimised; 4: pause while inactive"},
    {L, "MediaForegroundFlags", NUMBER, "0", 0, "bit 0: a closing button's click sound plays to its end first"},
    {L, "MediaForegroundMute", BOOLEAN, "0", WB, "button sounds muted; written when the player toggles it"},
    // Places of the fixed controls (the progress bar's size comes from the skin).
    {L, "IDC_USERNAME.X", NUMBER, "0", 0, "left of the user-name field"},
    {L, "IDC_USERNAME.Y", NUMBER, "0", 0, "top of the user-name field"},
    {L, "IDC_USERNAME.W", NUMBER, "0", 0, "width of the user-name field"},
    {L, "IDC_USERNAME.H", NUMBER, "0", 0, "height of the user-name field"},
    {L, "IDC_PASSWORD.X", NUMBER, "0", 0, "left of the password field"},
    {L, "IDC_PASSWORD.Y", NUMBER, "0", 0, "top of the password field"},
    {L, "IDC_PASSWORD.W", NUMBER, "0", 0, "width of the password field"},
    {L, "IDC_PASSWORD.H", NUMBER, "0", 0, "height of the password field"},
    {L, "IDC_CHECKSAVE.X", NUMBER, "0", 0, "left of the \"save login\" check box"},
    {L, "IDC_CHECKSAVE.Y", NUMBER, "0", 0, "top of the \"save login\" check box"},
    {L, "IDC_CHECKSAVE.W", NUMBER, "0", 0, "width of the \"save login\" check box"},
    {L, "IDC_CHECKSAVE.H", NUMBER, "0", 0, "height of the \"save login\" check box"},
    {L, "IDC_CHECKSAVE.DisplayName", TEXTREF, "", 0, "label of the \"save login\" check box"},
    {L, "IDC_USERNAME.DisplayName", TEXTREF, "#1130", 0,
     "what a screen reader calls the user-name field (the label the skin shows beside it)"},
    {L, "IDC_PASSWORD.DisplayName", TEXTREF, "#1131", 0,
     "what a screen reader calls the password field (the label the skin shows beside it)"},
    {L, "IDC_STATUSBAR.X", NUMBER, "0", 0, "left of the status line"},
    {L, "IDC_STATUSBAR.Y", NUMBER, "0", 0, "top of the status line"},
    {L, "IDC_STATUSBAR.W", NUMBER, "0", 0, "width of the status line"},
    {L, "IDC_STATUSBAR.H", NUMBER, "0", 0, "height of the status line"},
    {L, "IDC_PROGRESSBAR.X", NUMBER, "0", 0, "left of the progress bar"},
    {L, "IDC_PROGRESSBAR.Y", NUMBER, "0", 0, "top of the progress bar"},
    // A skinned button.
    {B, "X", NUMBER, "0", 0, "left of the button"},
    {B, "Y", NUMBER, "0", 0, "top of the button"},
    {B, "W", NUMBER, "0", 0, "width of the button (its skin strip's frame when it has one)"},
    {B, "H", NUMBER, "0", 0, "height of the button (its skin strip's frame when it has one)"},
    {B, "ActionType", NUMBER, "0", 0, "what a click does (0 opens \"ActionData\", 4 starts the client, ...)"},
    {B, "DisplayName", TEXTREF, "", 0, "caption and tooltip"},
    {B, "ActionData", TEXTREF, "", 0, "the action's argument (an address, a program, ...)"},
    {B, "ActionHandler", TEXT, "", 0, "file class that opens \"ActionData\""},
    // A browser pane.
    {W, "X", NUMBER, "0", 0, "left of the pane"},
    {W, "Y", NUMBER, "0", 0, "top of the pane"},
    {W, "W", NUMBER, "0", 0, "width of the pane"},
    {W, "H", NUMBER, "0", 0, "height of the pane"},
    {W, "Url", TEXTREF, "", 0, "the page: http:, https:, res://<launcher>/PAGE or a file of the game folder"},
    // A patch source.
    {P, "InfFile", TEXT, "", 0, "the patch-state file in the game folder"},
    {P, "PakFile", TEXT, "", 0, "the GRF archive that GRF patches are merged into"},
    {P, "WebList", TEXT, "", 0, "the patch list's name below \"WebPath\""},
    {P, "WebPath", TEXT, "", 0, "the server's folder of the patch list and the patches"},
    {P, "WebSite", LIST, "", 0, "host (and port), or \";\"-separated mirrors"},
    {P, "WebProt", TEXT, "", 0, "protocol: http or https"},
    {P, "InfPatchMin", NUMBER, "0", 0, "lowest patch number applied (0: no limit)"},
    {P, "InfPatchMax", NUMBER, "0", 0, "highest patch number applied (0: no limit)"},
    {P, "WebListVer", NUMBER, "0", 0, "format version of the patch list"},
    {P, "WebFlag", NUMBER, "0", 0, "transfer flags; bit 0: accept a response without a length"},
    {P, "TryNext", BOOLEAN, "0", 0, "the next patcher section is this one's fallback"},
};

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Optimal string alignment distance, letter case aside, capped: key names are short.
size_t Distance(const char* a, const char* b) {
  constexpr size_t kMax = 48;
  size_t n = strlen(a), m = strlen(b);
  if (n >= kMax || m >= kMax) return kMax;
  size_t d[kMax + 1][kMax + 1];
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      size_t best = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
      if (d[i - 1][j - 1] + cost < best) best = d[i - 1][j - 1] + cost;
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]) &&
          d[i - 2][j - 2] + 1 < best)
        best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
    }
  }
  return d[n][m];
}

}  // namespace

const CONFIGKEYINFO* ConfigKeyCatalogue(size_t* count) {
  *count = sizeof(kCatalogue) / sizeof(kCatalogue[0]);
  return kCatalogue;
}

const CONFIGKEYINFO* FindConfigKeyInfo(CONFIGSECTIONKIND section, const char* key) {
  for (const CONFIGKEYINFO& info : kCatalogue)
    if (info.section == section && ConfigNamesEqual(info.name, key)) return &info;
  return nullptr;
}

bool ConfigSectionKindOf(const char* section, CONFIGSECTIONKIND* kind) {
  struct ITEMKIND {
    const char* prefix;
    CONFIGSECTIONKIND kind;
  } items[] = {{kButtonsPrefix, CONFIGSECTION_BUTTON},
               {kBrowsersPrefix, CONFIGSECTION_BROWSER},
               {kPatchersPrefix, CONFIGSECTION_PATCHER}};
  if (ConfigNamesEqual(section, "Loriat")) {
    *kind = CONFIGSECTION_LAUNCHER;
    return true;
  }
  if (ConfigNamesEqual(section, kPatchRenameSection)) {
    *kind = CONFIGSECTION_RENAMELIST;
    return true;
  }
  for (const ITEMKIND& item : items) {
    if (StartsWith(section, item.prefix) && section[strlen(item.prefix)] != '\0') {
      *kind = item.kind;
      return true;
    }
  }
  return false;
}

const char* ConfigSectionKindText(CONFIGSECTIONKIND kind) {
  switch (kind) {
    case CONFIGSECTION_LAUNCHER: return "[Loriat]";
    case CONFIGSECTION_BUTTON: return "[Loriat.Buttons.NAME]";
    case CONFIGSECTION_BROWSER: return "[Loriat.Browsers.NAME]";
    case CONFIGSECTION_PATCHER: return "[Loriat.Patchers.NAME]";
    case CONFIGSECTION_RENAMELIST: return "[Loriat.PatchRenameList]";
  }
  return "";
}

const char* ConfigValueTypeText(CONFIGVALUETYPE type) {
  switch (type) {
    case CONFIGVALUE_TEXT: return "text";
    case CONFIGVALUE_TEXTREF: return "text or #ID";
    case CONFIGVALUE_NUMBER: return "number";
    case CONFIGVALUE_BOOLEAN: return "boolean";
    case CONFIGVALUE_COLOR: return "colour";
    case CONFIGVALUE_LIST: return "list";
  }
  return "";
}

const CONFIGKEYINFO* SuggestConfigKey(CONFIGSECTIONKIND section, const char* key) {
  const CONFIGKEYINFO* best = nullptr;
  size_t bestDistance = 3;
  for (const CONFIGKEYINFO& info : kCatalogue) {
    if (info.section != section) continue;
    size_t distance = Distance(key, info.name);
    // A one-letter key ("X") is two letters from every other one-letter key.
    if (distance >= bestDistance || distance >= strlen(info.name)) continue;
    best = &info;
    bestDistance = distance;
  }
  return best;
}
