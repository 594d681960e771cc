// tovanel-tool brand: makes an operator's launcher out of the plain one without a
// compiler. The configuration and the files of a skin folder become the resources
// the launcher reads, put in with the system's resource update functions, so the
// command works the same on Windows and under Wine.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/tool/config_warnings.h"
#include "app/tool/icon_file.h"
#include "app/tool/module_resources.h"
#include "app/tool/skin_resources.h"
#include "app/tool/string_table.h"
#include "app/tool/tool_commands.h"
#include "app/tool/tool_files.h"
#include "app/tool/version_strings.h"
#include "config/bini_backend.h"
#include "config/bini_document.h"
#include "config/config_init.h"
#include "config/config_keys.h"
#include "config/config_records.h"
#include "config/profile_backend.h"
#include "launch/executable_image.h"
#include "patcher/patch_process.h"
#include "resource_ids.h"
#include "patcher/patch_signature.h"
#include "patcher/repair/repair_settings.h"
#include "support/file_stream.h"
#include "ui/item_name.h"

namespace {

const char kUsage[] =
    "usage: tovanel-tool brand BASE.exe CONFIG OUT.exe [--skin DIR] [--icon FILE.ico]\n"
    "                          [--title TEXT] [--strict] [--version-info KEY=VALUE ...]\n"
    "         OUT.exe: the launcher BASE.exe with CONFIG (INI or BIni) built in as its\n"
    "         configuration, the files of DIR as its skin, FILE.ico as its icon, TEXT as\n"
    "         its title (window, taskbar, tray tip, message boxes), and the version texts\n"
    "         KEY (CompanyName, ProductName, FileDescription, LegalCopyright,\n"
    "         LegalTrademarks, Comments, InternalName, OriginalFilename) set to VALUE.\n"
    "         Unknown keys and sections of CONFIG are warnings; --strict refuses them.\n"
    "         Branding a branded launcher replaces its configuration and skin; its icon,\n"
    "         title and version texts stay unless given again.\n"
    "       tovanel-tool brand --list FILE.exe\n"
    "         the resources built into FILE.exe: type, name, language, size (tabs), and\n"
    "         its title\n";

// The title's longest form: the launcher loads it into buffers of 64 bytes in the
// player's ANSI code page (window caption, tray tip, message box captions). UTF-8 is
// the longest form any of those code pages gives a text (two bytes for a character of
// a double-byte code page, which UTF-8 writes in two or three).
constexpr size_t kMaxTitleBytes = 63;

const char* const kVersionKeys[] = {"CompanyName",     "ProductName", "FileDescription",
                                    "LegalCopyright",  "LegalTrademarks", "Comments",
                                    "InternalName",    "OriginalFilename"};

const RESID kRcData = RESID::Number(10);
const RESID kCursorImage = RESID::Number(1);
const RESID kIconImage = RESID::Number(3);
const RESID kGroupCursor = RESID::Number(12);
const RESID kGroupIcon = RESID::Number(14);
const RESID kStrings = RESID::Number(6);
const RESID kVersion = RESID::Number(16);
const RESID kPage = RESID::Number(23);
constexpr WORD kLauncherIcon = 1;
constexpr WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

struct BRANDARGS {
  const char* base = nullptr;
  const char* config = nullptr;
  const char* out = nullptr;
  const char* skin = nullptr;
  const char* icon = nullptr;
  VERSIONSTRINGS versions;
  bool hasTitle = false;
  std::wstring title;
  bool strict = false;  // unknown keys and sections refuse the brand
};

// One resource the brand puts in, and where it came from.
struct PLACEMENT {
  RESID type;
  RESID name;
  WORD language = kNeutral;
  std::string bytes;
  std::string source;  // for the report
};

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// ---- The configuration -------------------------------------------------------------

bool CopyKey(CBIniDocument*, const char* section, const char* key, const char* value, uint32_t,
             void* user) {
  return Succeeded(static_cast<CBIniDocument*>(user)->SetValue(section, key, value));
}

// Carries the target through the section callback and the result back out. It starts as SUP_OK, so
// a source without sections counts as copied, and a failed section ends the walk with its own
// result in place.
struct COPYJOB {
  CBIniDocument* target;
  RESULT result;
};

bool CopySection(CBIniDocument* source, const char* section, uint32_t, void* user) {
  auto* job = static_cast<COPYJOB*>(user);
  job->result = source->EnumerateKeys(section, CopyKey, job->target);
  return Succeeded(job->result);
}

// A BIni file copied key by key, so the launcher gets a fresh, compressed document
// holding exactly what a load of the file reaches. *reported: a load failure was told.
RESULT AddBIniToDocument(const char* path, char* bytes, size_t size, CBIniDocument* target, bool* reported) {
  CStreamRef stream;
  if (!CreateMemoryStream(bytes, size, stream.put())) return SUP_E_OUTOFMEMORY;
  CBIniDocument* source = nullptr;
  RESULT r = CBIniDocument::Create(stream.get(), &source);
  // No source document exists yet at this point, so there is nothing to destroy.
  if (Failed(r)) return r;
  r = source->Load();
  if (Failed(r)) {
    fprintf(stderr, "tovanel-tool: %s: %s (0x%08X)\n", path, BIniResultText(r), static_cast<unsigned>(r));
    *reported = true;
  } else {
    COPYJOB job = {target, SUP_OK};
    source->EnumerateSections(CopySection, &job);
    // A failed copy is passed back without setting *reported, so the caller prints the message for
    // it. Only the load failure above has been told already.
    r = job.result;
  }
  CBIniDocument::Destroy(&source);
  return r;
}

bool CountKey(CBIniDocument*, const char*, const char*, const char*, uint32_t, void* user) {
  ++*static_cast<size_t*>(user);
  return true;
}

bool CountSection(CBIniDocument* document, const char* section, uint32_t, void* user) {
  document->EnumerateKeys(section, CountKey, user);
  return true;
}

// CONFIG (INI text or a BIni document) as the launcher carries it: a compressed BIni
// document, whose bytes go to *bini.
bool CompileConfiguration(const char* path, std::string* bini, size_t* keys, unsigned* warnings) {
  CAllocPtr text;
  size_t size = 0;
  if (!ReadToolFile(path, &text, &size)) return false;
  *warnings = WarnUnknownKeys(path, text.as<char>(), size);
  CStreamRef stream;
  if (!CreateTempStream("~brd", 0, nullptr, stream.put())) {
    PrintWindowsError("create a temporary file for", path, GetLastError());
    return false;
  }
  CBIniDocument* document = nullptr;
  if (Failed(CBIniDocument::Create(stream.get(), &document))) {
    fprintf(stderr, "tovanel-tool: out of memory\n");
    return false;
  }
  // Input that is not a configuration is reported where it is found.
  RESULT r = SUP_OK;
  bool reported = false;
  if (size >= 4 && memcmp(text.get(), "BIni", 4) == 0) {
    r = AddBIniToDocument(path, text.as<char>(), size, document, &reported);
  } else {
    INIERROR error = {0, ""};
    r = AddIniToDocument(text.as<char>(), size, document, &error);
    reported = r == SUP_E_BADDATA;
    if (reported && error.line) fprintf(stderr, "tovanel-tool: %s:%u: %s\n", path, error.line, error.message);
    else if (reported) fprintf(stderr, "tovanel-tool: %s: %s\n", path, error.message);
  }
  if (Succeeded(r)) r = document->Save(true);
  *keys = 0;
  if (Succeeded(r)) document->EnumerateSections(CountSection, keys);
  CBIniDocument::Destroy(&document);
  if (Failed(r)) {
    if (!reported) fprintf(stderr, "tovanel-tool: %s: %s (0x%08X)\n", path, BIniResultText(r), static_cast<unsigned>(r));
    return false;
  }
  uint64_t length = 0;
  if (!stream->GetSize(&length) || length == 0 || length > 0x7FFFFFFF) {
    fprintf(stderr, "tovanel-tool: %s: the compiled configuration cannot be read back\n", path);
    return false;
  }
  bini->resize(static_cast<size_t>(length));
  if (!stream->ReadAtExact(0, &(*bini)[0], bini->size())) {
    fprintf(stderr, "tovanel-tool: %s: the compiled configuration cannot be read back\n", path);
    return false;
  }
  return true;
}

// The compiled configuration in the tool's own configuration store, loaded the way the
// launcher loads "CONFIG+", so the checks below read what the launcher will read.
bool LoadAsLauncher(const char* path, std::string* bini) {
  CStreamRef stream;
  if (!CreateMemoryStream(&(*bini)[0], bini->size(), stream.put())) return false;
  // The memory stream is wrapped in a name structure, which is then passed where a path is
  // expected. The stream must stay alive until the load has finished.
  BVIONAME name;
  MakeBvioName(stream.get(), &name);
  CConfigStore* store = GlobalConfig();
  // Init comes before the load, and both must come before CheckConfiguration, whose getters take
  // no store argument.
  store->Init(&g_profileBackend);
  if (!LoadConfigSource(store, &g_biniBackend, reinterpret_cast<const char*>(&name), CONFIGSOURCE_TRUSTED)) {
    fprintf(stderr, "tovanel-tool: %s: the compiled configuration does not load\n", path);
    return false;
  }
  return true;
}

// Shared state of one enumeration. valid starts as true and is only ever cleared, so a good name
// after a bad one does not hide the failure.
struct ITEMCHECK {
  const char* path;
  const char* kind;  // "button", "browser"
  SKINLOOKUPS* lookups;
  bool valid;
};

// The launcher shows "Invalid button identifier." (or browser) for such a name.
bool IsItemNameValid(const ITEMCHECK* check, const char* section, const char* name) {
  if (IsValidItemName(name)) return true;
  fprintf(stderr, "tovanel-tool: %s: [%s]: the launcher refuses the %s name \"%s\" (capital letters, "
          "digits and '_', optionally '#' and digits)\n", check->path, section, check->kind, name);
  return false;
}

// The launcher's developer commands (its context menu in developer mode): a button
// with one of these IDs would run them for every player.
constexpr int kFirstDeveloperCommand = 108;
constexpr int kLastDeveloperCommand = 111;

bool CheckButton(uint32_t, const char* section, const char* name, void* user) {
  auto* check = static_cast<ITEMCHECK*>(user);
  if (!IsItemNameValid(check, section, name)) {
    check->valid = false;
    return true;
  }
  std::string image = name;
  size_t hash = image.find('#');
  if (hash != std::string::npos) {
    // As the launcher reads it, and as a click reports it: the low 16 bits.
    int id = ItemControlId(name) & 0xFFFF;
    if (id >= kFirstDeveloperCommand && id <= kLastDeveloperCommand) {
      fprintf(stderr, "tovanel-tool: %s: [%s]: the ID %d is one of the launcher's developer commands (%d to %d); "
              "a player's click would run it: give the button another number after '#'\n", check->path, section, id,
              kFirstDeveloperCommand, kLastDeveloperCommand);
      check->valid = false;
    }
  }
  check->lookups->buttonImages.push_back(image.substr(0, hash));
  return true;
}

bool CheckBrowser(uint32_t, const char* section, const char* name, void* user) {
  auto* check = static_cast<ITEMCHECK*>(user);
  if (!IsItemNameValid(check, section, name)) check->valid = false;
  // As written: a "#ID" text differs by the player's language.
  check->lookups->panes.push_back({section, GetConfigText(section, "Url")});
  return true;
}

// Developer mode is for one player's user file in a support case; built in, every
// player would get it.
bool CheckDeveloperMode(const char* path) {
  if (!IsDevMode()) return true;
  fprintf(stderr, "tovanel-tool: %s: [Loriat] \"DevMode\" %d turns developer mode on for every player (the "
          "developer commands on a right click, the details of every failure%s); leave it out of the built-in "
          "configuration: a player's user file turns it on for a support case\n", path, static_cast<int>(GetDevMode()),
          GetDevMode() == DEVMODE_DUMP ? ", and the whole configuration, salt included, opened in Notepad at every start"
                                       : "");
  return false;
}

// A text that names a string of the launcher's table: "#" and a decimal number.
bool IsStringReferenceValid(const char* text) {
  if (text[0] != '#') return true;
  if (!text[1]) return false;
  for (const char* p = text + 1; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// The labels a screen reader says for the login fields ("#" names a string).
bool CheckFieldLabels(const char* path) {
  bool valid = true;
  for (const char* key : {kUserNameDisplayNameKey, kPasswordDisplayNameKey}) {
    const char* label = GetConfigText(kConfigSection, key);
    if (IsStringReferenceValid(label)) continue;
    fprintf(stderr, "tovanel-tool: %s: [%s] \"%s\": \"%s\" names no string (\"#\" and a decimal number)\n", path,
            kConfigSection, key, label);
    valid = false;
  }
  return valid;
}

// What would keep the launcher from starting or show a box at every start, or a label
// that names no string. Fills *lookups with what the configuration makes the launcher
// look up.
bool CheckConfiguration(const char* path, SKINLOOKUPS* lookups) {
  bool valid = CheckDeveloperMode(path);
  if (!CheckFieldLabels(path)) valid = false;
  if (!GetConfigIsReady()) {
    fprintf(stderr, "tovanel-tool: %s: [Loriat] \"ConfigIsReady\" is not 1; the launcher would "
            "refuse to start (\"Configuration is not ready.\")\n", path);
    valid = false;
  }
  ITEMCHECK buttons = {path, "button", lookups, true};
  EnumerateButtons(CheckButton, &buttons);
  ITEMCHECK browsers = {path, "browser", lookups, true};
  EnumerateBrowsers(CheckBrowser, &browsers);
  // Every patcher section would refuse to run with it, so it is named once, here.
  const char* keyProblem = CheckPatchSignatureKeySetting();
  if (keyProblem) {
    P256PUBLICKEY key;
    fprintf(stderr, "tovanel-tool: %s: [Loriat] \"%s\": %s\n", path, kPatchSignatureKeyName,
            P256KeyProblemText(ParseP256PublicKeyText(GetPatchSignatureKey(), &key)));
    valid = false;
  }
  CPatcherList sections;
  const char* badName = nullptr;
  const char* message = nullptr;
  if (!ReadPatcherSections(&sections, &badName, &message) && message != keyProblem) {
    fprintf(stderr, "tovanel-tool: %s: [%s%s]: %s\n", path, kPatchersPrefix, badName, message);
    valid = false;
  }
  if (const char* repair = CheckRepairSettings()) {
    fprintf(stderr, "tovanel-tool: %s: [Loriat]: %s\n", path, repair);
    valid = false;
  }
  lookups->mediaBackground = GetMediaBackground();
  return valid && buttons.valid && browsers.valid;
}

// ---- The other inputs --------------------------------------------------------------

// The file name of a path, which res: addresses of the launcher name.
std::string FileNameOf(const char* path) {
  const char* name = path;
  // By character: a double-byte character's second byte can look like "\\".
  for (const char* p = path; *p; p = CharNextA(p))
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
}

bool ReadBytes(const char* path, std::string* bytes) {
  CAllocPtr data;
  size_t size = 0;
  if (!ReadToolFile(path, &data, &size)) return false;
  bytes->assign(data.as<char>(), size);
  return true;
}

bool ReadIcon(const char* path, ICONFILE* icon) {
  std::string bytes;
  if (!ReadBytes(path, &bytes)) return false;
  const char* problem = nullptr;
  if (ParseIconFile(bytes, false, icon, &problem)) return true;
  fprintf(stderr, "tovanel-tool: %s: %s\n", path, problem);
  return false;
}

bool IsVersionKey(const std::wstring& key) {
  for (const char* known : kVersionKeys)
    if (lstrcmpiW(std::wstring(known, known + strlen(known)).c_str(), key.c_str()) == 0) return true;
  return false;
}

// KEY=VALUE, read as the system holds the argument: text beyond the ANSI code page
// (Japanese in a Western system, say) is stored exactly: the version texts are UTF-16.
bool ParseVersionValue(const std::wstring& text, VERSIONSTRINGS* versions) {
  size_t equals = text.find(L'=');
  std::wstring key = text.substr(0, equals);
  if (equals == std::wstring::npos || !IsVersionKey(key)) {
    fprintf(stderr, "tovanel-tool: --version-info %s: give KEY=VALUE with KEY one of CompanyName, "
            "ProductName, FileDescription, LegalCopyright, LegalTrademarks, Comments, InternalName, "
            "OriginalFilename (the version numbers stay the launcher's)\n", Utf8(text).c_str());
    return false;
  }
  for (const char* known : kVersionKeys)
    if (lstrcmpiW(std::wstring(known, known + strlen(known)).c_str(), key.c_str()) == 0)
      versions->emplace_back(known, text.substr(equals + 1));
  return true;
}

// The launcher's title: text for a window caption that fits the launcher's buffers.
bool CheckTitle(const std::wstring& title) {
  if (title.empty()) {
    fprintf(stderr, "tovanel-tool: --title: give the launcher's title\n");
    return false;
  }
  for (wchar_t c : title) {
    if (c < 0x20 || c == 0x7F) {
      fprintf(stderr, "tovanel-tool: --title %s: a title is one line, without control characters\n",
              Utf8(title).c_str());
      return false;
    }
  }
  std::string utf8 = Utf8(title);
  if (utf8.size() > kMaxTitleBytes) {
    fprintf(stderr, "tovanel-tool: --title %s: %zu bytes as UTF-8, at most %zu fit the launcher's title on every "
            "system (%zu letters of the Latin alphabet, %zu Japanese characters)\n", utf8.c_str(), utf8.size(),
            kMaxTitleBytes, kMaxTitleBytes, kMaxTitleBytes / 3);
    return false;
  }
  return true;
}

// ---- The base ----------------------------------------------------------------------

const char* ImageProblem(RESULT r) {
  switch (r) {
    case SUP_E_SHORTREAD: return "the file ends before the data its headers point to";
    case SUP_E_NOTSUPPORTED: return "not a 64-bit Windows program with a window (the launcher)";
    default: return "not a Windows program image";
  }
}

// Offsets of the headers of an image CheckExecutableImage accepted.
size_t FileHeaderAt(const std::string& image) {
  IMAGE_DOS_HEADER dos;
  memcpy(&dos, image.data(), sizeof(dos));
  // The DWORD skipped here is the PE signature. With e_lfanew at 0x80 the file header starts at
  // 0x84, and the optional header, 20 bytes further on, at 0x98. The headers are copied out with
  // memcpy, so their alignment in the string does not matter.
  return static_cast<size_t>(dos.e_lfanew) + sizeof(DWORD);
}

size_t OptionalHeaderAt(const std::string& image) { return FileHeaderAt(image) + sizeof(IMAGE_FILE_HEADER); }

// The plain launcher's bytes, ready for a resource update: an image the launcher's
// own update check accepts, without a symbol table and without a signature, which a
// resource update would leave pointing at the wrong bytes.
bool ReadBase(const char* path, std::string* image) {
  if (!ReadBytes(path, image)) return false;
  EXECUTABLEIMAGEINFO info;
  RESULT r = CheckExecutableImage(image->data(), image->size(), &info);
  if (Failed(r)) {
    fprintf(stderr, "tovanel-tool: %s: %s\n", path, ImageProblem(r));
    return false;
  }
  IMAGE_FILE_HEADER header;
  memcpy(&header, image->data() + FileHeaderAt(*image), sizeof(header));
  if (header.PointerToSymbolTable != 0) {
    fprintf(stderr, "tovanel-tool: %s: it still carries its symbol table, which a resource update "
            "leaves pointing at the wrong bytes; strip it first (strip -s)\n", path);
    return false;
  }
  if (info.certificateSize == 0) return true;
  // The signature is removed by shortening the file, which only works if nothing follows it:
  // offset 0x50000 and size 0x2000 need a file of exactly 0x52000 bytes. Widening to size_t before
  // the addition avoids a 32-bit wrap.
  if (static_cast<size_t>(info.certificateOffset) + info.certificateSize != image->size()) {
    fprintf(stderr, "tovanel-tool: %s: its signature is not at the end of the file\n", path);
    return false;
  }
  // The old signature would not match the new resources: the result is unsigned.
  image->resize(info.certificateOffset);
  // The header entry that located the signature is cleared too, or it would point past the new end
  // of the file. With the optional header at 0x98, the entry is at 0x98 + 0x70 + 4 * 8 = 0x128.
  size_t directory = OptionalHeaderAt(*image) + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                     IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
  memset(&(*image)[directory], 0, sizeof(IMAGE_DATA_DIRECTORY));
  printf("%s: its signature is removed; sign the result with your own key\n", path);
  return true;
}

// ---- The update --------------------------------------------------------------------

// The output's temporary file beside it, removed unless it was moved into place.
class CTempOutput {
 public:
  // The early returns in Brand rely on this to clean up. An empty path_ means that no file was
  // created or that it has already been moved.
  ~CTempOutput() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  bool Create(const char* out, const std::string& bytes);
  bool MoveTo(const char* out);
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

bool CTempOutput::Create(const char* out, const std::string& bytes) {
  char full[MAX_PATH];
  char* file = nullptr;
  // A length at or above the buffer size means the path did not fit, and a null file means it
  // names no file, as when it ends in a backslash. Cutting at file then leaves the folder:
  // "C:\out\My.exe" becomes "C:\out\".
  DWORD length = GetFullPathNameA(out, sizeof(full), full, &file);
  if (length == 0 || length >= sizeof(full) || !file) {
    fprintf(stderr, "tovanel-tool: %s: not a usable file name\n", out);
    return false;
  }
  *file = '\0';
  char name[MAX_PATH];
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!CreateUniqueFile(full, "~brd", "tmp", GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, 0, name, sizeof(name), &handle)) {
    PrintWindowsError("create a file in", full, GetLastError());
    return false;
  }
  // Recorded before the write, so the destructor also deletes a file that was only partly written.
  // The handle is local and closes before that happens.
  path_ = name;
  CHandle owned(handle);
  DWORD written = 0;
  if (!WriteFile(owned.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    PrintWindowsError("write", name, GetLastError());
    return false;
  }
  // Closed here because the resource functions open the file again by its path.
  owned.Close();
  return true;
}

bool CTempOutput::MoveTo(const char* out) {
  // The move may not copy between volumes, which is why Create puts the temporary file in the
  // output's own folder. If the move fails, path_ stays set and the temporary file is still
  // deleted.
  if (!MoveFileExA(path_.c_str(), out, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    PrintWindowsError("replace", out, GetLastError());
    return false;
  }
  path_.clear();
  return true;
}

// Tells which existing resources a new brand clears out, whether or not it brings a replacement,
// so nothing of an earlier skin lingers. Pages and the five text types go under whatever name they
// have, while RCDATA and cursor groups go only under the names listed. The language plays no part.
bool IsOwnedKind(const RESOURCEITEM& item) {
  if (item.type == kRcData) return item.name == RESID::Text("CONFIG+") || item.name == RESID::Text("CONFIG");
  if (item.type == kPage) return true;
  if (item.type == kGroupCursor)
    return item.name == RESID::Text("DEFAULT") || item.name == RESID::Text("EDIT") ||
           item.name == RESID::Text("BUTTON");
  for (const char* type : {"PNG", "WAVE", "TTF", "LICENSE", "MEDIA"})
    if (item.type == RESID::Text(type)) return true;
  return false;
}

// What the update does to the file's resources.
struct UPDATEPLAN {
  std::vector<RESOURCEITEM> removals;
  std::vector<PLACEMENT> placements;
};

// Type, name and language together identify a resource; the bytes are not compared.
bool IsRemoved(const UPDATEPLAN& plan, const RESOURCEITEM& item) {
  for (const RESOURCEITEM& removed : plan.removals)
    if (removed.type == item.type && removed.name == item.name && removed.language == item.language) return true;
  return false;
}

class CBrandUpdate {
 public:
  CBrandUpdate(const std::vector<RESOURCEITEM>& existing, UPDATEPLAN* plan)
      : existing_(existing), plan_(plan) {}
  void RemoveOwned(bool icon);
  // The group and its pictures, under the lowest picture numbers still free.
  void PlaceGroup(const RESID& groupType, const RESID& name, const ICONFILE& file, const std::string& source);
  bool SetVersion(const VERSIONSTRINGS& versions, const char* base);
  // Entry 1004 of every language's string table.
  bool SetTitle(const std::wstring& title, const char* base);

 private:
  void Remove(const RESOURCEITEM& item);
  void RemovePictures(const RESOURCEITEM& group, const RESID& pictureType);
  WORD FreeNumber(const RESID& pictureType);

  const std::vector<RESOURCEITEM>& existing_;
  UPDATEPLAN* plan_;
  std::set<std::pair<WORD, WORD>> taken_;  // (picture type, number) given out by this update
};

void CBrandUpdate::Remove(const RESOURCEITEM& item) {
  // The same picture can be reached twice, for example when two groups list it, and is entered
  // only once.
  if (!IsRemoved(*plan_, item)) plan_->removals.push_back(item);
}

void CBrandUpdate::RemovePictures(const RESOURCEITEM& group, const RESID& pictureType) {
  // The group's own bytes name its pictures. Every language of a listed number is removed, since
  // the group refers to pictures by number alone.
  for (WORD number : IconGroupNumbers(group.bytes))
    for (const RESOURCEITEM& picture : existing_)
      if (picture.type == pictureType && picture.name == RESID::Number(number)) Remove(picture);
}

void CBrandUpdate::RemoveOwned(bool icon) {
  for (const RESOURCEITEM& item : existing_) {
    if (IsOwnedKind(item)) {
      Remove(item);
      if (item.type == kGroupCursor) RemovePictures(item, kCursorImage);
    } else if (icon && item.type == kGroupIcon && item.name == RESID::Number(kLauncherIcon)) {
      Remove(item);
      RemovePictures(item, kIconImage);
    }
  }
}

WORD CBrandUpdate::FreeNumber(const RESID& pictureType) {
  // Numbers of removed pictures are used again: if 1 to 3 are removed and 4 to 6 stay, the calls
  // return 1, 2, 3 and then 7. The counter is a WORD, so after 65535 it wraps to 0, which ends the
  // loop.
  for (WORD number = 1; number != 0; ++number) {
    // existing_ does not include what this update has placed, so numbers already given out are
    // remembered separately, per picture type.
    if (taken_.count({pictureType.number, number})) continue;
    bool used = false;
    for (const RESOURCEITEM& item : existing_)
      if (item.type == pictureType && item.name == RESID::Number(number) && !IsRemoved(*plan_, item)) used = true;
    if (used) continue;
    taken_.insert({pictureType.number, number});
    return number;
  }
  return 0;
}

void CBrandUpdate::PlaceGroup(const RESID& groupType, const RESID& name, const ICONFILE& file,
                              const std::string& source) {
  const RESID pictureType = file.cursor ? kCursorImage : kIconImage;
  std::vector<WORD> numbers;
  for (const ICONPICTURE& picture : file.pictures) {
    // source stays empty for a picture, which is how PrintPlacements knows to leave it out of the
    // report.
    PLACEMENT placement;
    placement.type = pictureType;
    placement.name = RESID::Number(FreeNumber(pictureType));
    placement.bytes = picture.bytes;
    // The number is noted before the placement is moved away. numbers keeps the order of
    // file.pictures, so each entry of the group built below can be matched to its picture.
    numbers.push_back(placement.name.number);
    plan_->placements.push_back(std::move(placement));
  }
  PLACEMENT group;
  group.type = groupType;
  group.name = name;
  group.bytes = BuildIconGroup(file, numbers);
  group.source = source + ", " + std::to_string(file.pictures.size()) + " image(s)";
  plan_->placements.push_back(std::move(group));
}

bool CBrandUpdate::SetVersion(const VERSIONSTRINGS& versions, const char* base) {
  for (const RESOURCEITEM& item : existing_) {
    // Only the first version resource is changed. If its texts cannot be set, the loop ends and
    // the message below is printed.
    if (item.type != kVersion) continue;
    PLACEMENT placement;
    placement.type = item.type;
    placement.name = item.name;
    placement.language = item.language;
    if (!SetVersionStrings(item.bytes, versions, &placement.bytes)) break;
    // The new version has the same type, name and language as the old one, so the old one must be
    // removed or the result would hold both.
    Remove(item);
    for (const auto& value : versions) placement.source += (placement.source.empty() ? "" : ", ") + value.first;
    plan_->placements.push_back(std::move(placement));
    return true;
  }
  fprintf(stderr, "tovanel-tool: %s: no version resource with string tables to set texts in\n", base);
  return false;
}

bool CBrandUpdate::SetTitle(const std::wstring& title, const char* base) {
  bool found = false;
  for (const RESOURCEITEM& item : existing_) {
    if (item.type != kStrings || item.name != RESID::Number(static_cast<WORD>(StringBlockOf(IDS_TITLE)))) continue;
    PLACEMENT placement;
    placement.type = item.type;
    placement.name = item.name;
    placement.language = item.language;
    if (!SetStringEntry(item.bytes, IDS_TITLE, title, &placement.bytes)) {
      fprintf(stderr, "tovanel-tool: %s: its string table of language %04X is damaged\n", base, item.language);
      return false;
    }
    Remove(item);
    // One line in the report for all the languages.
    if (!found) placement.source = "title " + Utf8(title) + ", every language";
    plan_->placements.push_back(std::move(placement));
    found = true;
  }
  if (!found) fprintf(stderr, "tovanel-tool: %s: no string table holds the launcher's title (entry %d)\n", base, IDS_TITLE);
  return found;
}

// The file's resources after the update: what it had, less the removals, and the
// placements, whose bytes move there (a clip can be large).
std::vector<RESOURCEITEM> ResultingResources(std::vector<RESOURCEITEM>* existing, UPDATEPLAN* plan) {
  // Afterwards the kept items in existing and the placements in plan have given up their bytes.
  // The later report needs only the type, name and source of a placement, which are still there.
  std::vector<RESOURCEITEM> result;
  for (RESOURCEITEM& item : *existing)
    if (!IsRemoved(*plan, item)) result.push_back(std::move(item));
  for (PLACEMENT& p : plan->placements) {
    RESOURCEITEM item;
    item.type = p.type;
    item.name = p.name;
    item.language = p.language;
    item.bytes = std::move(p.bytes);
    result.push_back(std::move(item));
  }
  return result;
}

bool ApplyResources(const char* path, const std::vector<RESOURCEITEM>& resources) {
  CResourceUpdate update;
  bool ok = update.Begin(path);
  // The whole list is put in, kept resources as well as new ones. After the first failure no
  // further Put is tried and Commit is not reached.
  for (size_t i = 0; ok && i < resources.size(); ++i) {
    const RESOURCEITEM& item = resources[i];
    ok = update.Put(item.type, item.name, item.language, item.bytes.data(), static_cast<DWORD>(item.bytes.size()));
  }
  if (ok) ok = update.Commit();
  if (!ok) PrintWindowsError("update the resources of", path, GetLastError());
  return ok;
}

// The header checksum of the changed file, which the resource update leaves as it was.
bool WriteChecksum(const char* path) {
  // The checksum covers the whole file, so this has to run after the resources are final, and a
  // later change to the file would make it stale.
  std::string image;
  if (!ReadBytes(path, &image)) return false;
  DWORD checksum = 0;
  if (!ComputeImageChecksum(&image[0], image.size(), &checksum)) {
    PrintWindowsError("compute the checksum of", path, GetLastError());
    return false;
  }
  CHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER at;
  // Only these four bytes are overwritten. CheckSum is 0x40 into the optional header, so with that
  // header at 0x98 the write goes to 0xD8.
  at.QuadPart = static_cast<LONGLONG>(OptionalHeaderAt(image) + offsetof(IMAGE_OPTIONAL_HEADER64, CheckSum));
  DWORD written = 0;
  if (!file.IsValid() || !SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
      !WriteFile(file.get(), &checksum, sizeof(checksum), &written, nullptr) || written != sizeof(checksum)) {
    PrintWindowsError("write the checksum of", path, GetLastError());
    return false;
  }
  return true;
}

bool SameResource(const RESOURCEITEM& a, const RESOURCEITEM& b) {
  // The bytes come last, so large contents are compared only when type, name and language already
  // agree.
  return a.type == b.type && a.name == b.name && a.language == b.language && a.bytes == b.bytes;
}

// The written file read back: the launcher's own image check, and exactly the
// resources expected, byte for byte.
bool VerifyOutput(const char* path, const std::vector<RESOURCEITEM>& expected) {
  CHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  // A file that cannot be opened is treated as a failed check and ends in the same message.
  RESULT r = file.IsValid() ? CheckExecutableFile(file.get(), nullptr) : SUP_E_IO;
  // Closed before the resources are read, which opens the file again by its path.
  file.Close();
  if (Failed(r)) {
    fprintf(stderr, "tovanel-tool: the updated launcher fails the launcher's image check (0x%08X)\n",
            static_cast<unsigned>(r));
    return false;
  }
  std::vector<RESOURCEITEM> items;
  if (!ReadModuleResources(path, &items)) {
    PrintWindowsError("read back the resources of", path, GetLastError());
    return false;
  }
  // The counts are compared first, since the search below only looks for expected resources and
  // would not notice an extra one. With 40 expected and 41 read, the check fails without a search.
  bool complete = items.size() == expected.size();
  for (size_t i = 0; complete && i < expected.size(); ++i) {
    complete = std::any_of(items.begin(), items.end(),
                           [&](const RESOURCEITEM& item) { return SameResource(item, expected[i]); });
    if (!complete)
      fprintf(stderr, "tovanel-tool: %s %s did not arrive in the updated launcher\n",
              ResourceTypeText(expected[i].type).c_str(), ResourceNameText(expected[i].name).c_str());
  }
  if (!complete) fprintf(stderr, "tovanel-tool: the updated launcher does not hold the resources it should\n");
  return complete;
}

void PrintPlacements(const UPDATEPLAN& plan) {
  for (const PLACEMENT& p : plan.placements) {
    if (p.source.empty()) continue;  // pictures of a group, reported with it
    printf("  %-14s %-20s %s\n", ResourceTypeText(p.type).c_str(), ResourceNameText(p.name).c_str(),
           p.source.c_str());
  }
}

// ---- The commands ------------------------------------------------------------------

int Brand(const BRANDARGS& args) {
  // Every input is read and checked before anything is written.
  std::string bini;
  size_t keys = 0;
  unsigned warnings = 0;
  if (!CompileConfiguration(args.config, &bini, &keys, &warnings)) return 1;
  if (!LoadAsLauncher(args.config, &bini)) return 1;
  SKINLOOKUPS lookups;
  lookups.config = args.config;
  lookups.launcher = FileNameOf(args.out);
  bool valid = CheckConfiguration(args.config, &lookups);
  std::vector<SKINFILE> skin;
  if (!ReadSkinFolder(args.skin, lookups, &skin)) valid = false;
  ICONFILE icon;
  if (args.icon && !ReadIcon(args.icon, &icon)) valid = false;
  std::string image;
  if (!ReadBase(args.base, &image)) valid = false;
  if (args.strict && warnings) {
    PrintStrictRefusal(args.config, warnings);
    valid = false;
  }
  if (!valid) {
    fprintf(stderr, "tovanel-tool: nothing was written\n");
    return 1;
  }

  CTempOutput temp;
  if (!temp.Create(args.out, image)) return 1;
  std::vector<RESOURCEITEM> existing;
  if (!ReadModuleResources(temp.Path(), &existing)) {
    PrintWindowsError("read the resources of", args.base, GetLastError());
    return 1;
  }
  UPDATEPLAN plan;
  CBrandUpdate update(existing, &plan);
  update.RemoveOwned(args.icon != nullptr);
  PLACEMENT config;
  config.type = kRcData;
  config.name = RESID::Text("CONFIG+");
  config.bytes = std::move(bini);
  config.source = std::string(args.config) + ", " + std::to_string(keys) + " keys";
  plan.placements.push_back(std::move(config));
  for (SKINFILE& file : skin) {
    if (file.kind == SkinKind::Cursor) {
      update.PlaceGroup(file.type, file.name, file.cursor, file.file);
      continue;
    }
    PLACEMENT placement;
    placement.type = file.type;
    placement.name = file.name;
    placement.bytes = std::move(file.bytes);
    placement.source = file.file;
    plan.placements.push_back(std::move(placement));
  }
  if (args.icon) update.PlaceGroup(kGroupIcon, RESID::Number(kLauncherIcon), icon, args.icon);
  if (!args.versions.empty() && !update.SetVersion(args.versions, args.base)) return 1;
  if (args.hasTitle && !update.SetTitle(args.title, args.base)) return 1;

  const std::vector<RESOURCEITEM> resources = ResultingResources(&existing, &plan);
  if (!ApplyResources(temp.Path(), resources)) return 1;
  if (!WriteChecksum(temp.Path())) return 1;
  if (!VerifyOutput(temp.Path(), resources)) return 1;
  if (!temp.MoveTo(args.out)) return 1;
  printf("%s:\n", args.out);
  PrintPlacements(plan);
  printf("%s: ready and unsigned; sign it with your own key before you ship it\n", args.out);
  return 0;
}

// "TITLE\tTEXT" when every language's title is the same, else "TITLE\tLANGUAGE\tTEXT"
// for each.
void PrintTitles(const std::vector<RESOURCEITEM>& items) {
  std::vector<std::pair<WORD, std::wstring>> titles;
  for (const RESOURCEITEM& item : items) {
    std::wstring title;
    if (item.type == kStrings && item.name == RESID::Number(static_cast<WORD>(StringBlockOf(IDS_TITLE))) &&
        ReadStringEntry(item.bytes, IDS_TITLE, &title))
      titles.emplace_back(item.language, title);
  }
  bool same = std::all_of(titles.begin(), titles.end(), [&](const std::pair<WORD, std::wstring>& t) {
    return t.second == titles.front().second;
  });
  if (same && !titles.empty()) {
    printf("TITLE\t%s\n", ToolText(titles.front().second).c_str());
    return;
  }
  for (const auto& title : titles) printf("TITLE\t%04X\t%s\n", title.first, ToolText(title.second).c_str());
}

int List(const char* path) {
  std::vector<RESOURCEITEM> items;
  if (!ReadModuleResources(path, &items)) {
    PrintWindowsError("read the resources of", path, GetLastError());
    return 1;
  }
  for (const RESOURCEITEM& item : items)
    printf("%s\t%s\t%04X\t%zu\n", ResourceTypeText(item.type).c_str(), ResourceNameText(item.name).c_str(),
           item.language, item.bytes.size());
  PrintTitles(items);
  return fflush(stdout) == 0 ? 0 : 1;
}

// 0 when the arguments are complete, else the exit code: 2 for a usage error, 1 for a
// value refused with its own message.
int ParseArgs(int argc, char** argv, BRANDARGS* args) {
  if (argc < 4) return Usage();
  std::vector<std::wstring> wide;
  WideArguments(argc, argv, &wide);
  args->base = argv[1];
  args->config = argv[2];
  args->out = argv[3];
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--skin") == 0 && i + 1 < argc && !args->skin) {
      args->skin = argv[++i];
    } else if (strcmp(argv[i], "--icon") == 0 && i + 1 < argc && !args->icon) {
      args->icon = argv[++i];
    } else if (strcmp(argv[i], "--title") == 0 && i + 1 < argc && !args->hasTitle) {
      args->hasTitle = true;
      args->title = wide[static_cast<size_t>(++i)];
      if (!CheckTitle(args->title)) return 1;
    } else if (strcmp(argv[i], "--strict") == 0) {
      args->strict = true;
    } else if (strcmp(argv[i], "--version-info") == 0 && i + 1 < argc) {
      // One or more KEY=VALUE follow, up to the next option.
      do {
        if (!ParseVersionValue(wide[static_cast<size_t>(++i)], &args->versions)) return 1;
      } while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0);
    } else {
      return Usage();
    }
  }
  return 0;
}

}  // namespace

int RunBrandCommand(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--list") == 0) return List(argv[2]);
  BRANDARGS args;
  // Any value but 0 is the exit code itself, and its message has already been printed.
  if (int refused = ParseArgs(argc, argv, &args)) return refused;
  return Brand(args);
}
