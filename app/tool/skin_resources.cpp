#include "app/tool/skin_resources.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "app/tool/res_address.h"
#include "app/tool/tool_files.h"
#include "support/stream.h"
#include "ui/png_decoder.h"

namespace {

const char* const kSkinImages[] = {"BGSKIN",       "CHECKSAVE",      "PROGRESSBG",
                                   "PROGRESSLEFT", "PROGRESSCENTER", "PROGRESSRIGHT"};
const char* const kCursors[] = {"DEFAULT", "EDIT", "BUTTON"};
const char* const kSounds[] = {"HOVER", "CLICK"};
// What a page may be: the browser shows these from type 23 (HTML) resources.
const char* const kPageExtensions[] = {"HTML", "HTM", "CSS", "JS", "GIF", "JPG", "JPEG", "SVG", "PNG"};
// The pages' text, searched for the names of the other files.
const char* const kTextPageExtensions[] = {"HTML", "HTM", "CSS", "JS", "SVG"};
const char* const kMediaExtensions[] = {"MP4", "M4V", "AVI", "WMV", "ASF", "MPG", "MPEG",
                                        "MKV", "WEBM", "MOV", "MP3", "WMA"};
constexpr size_t kMaxFonts = 2;

const RESID kPageType = RESID::Number(23);

struct FOUNDFILE {
  std::string file;
  std::string stem;       // in capitals
  std::string extension;  // in capitals, without the dot
  std::string bytes;
  bool reached = false;   // a pane shows it, or a page it shows refers to it
  bool addressedAsPng = false;  // a pane or such a page addresses it as PNG/NAME
};

// Changes only a to z and leaves other bytes alone, so the result does not depend on the locale
// and whole pages can be passed through it.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

template <size_t N>
bool IsOneOf(const std::string& upper, const char* const (&list)[N]) {
  for (const char* entry : list)
    if (upper == entry) return true;
  return false;
}

template <size_t N>
std::string ListText(const char* const (&list)[N]) {
  std::string text;
  // Gives "HOVER and CLICK" or "DEFAULT, EDIT and BUTTON". The test for the first entry comes
  // before the one for the last, so a list of one gets no " and ".
  for (size_t i = 0; i < N; ++i) text += std::string(i == 0 ? "" : i + 1 == N ? " and " : ", ") + list[i];
  return text;
}

// Resource names that every lookup and every res:// address reproduce exactly.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

bool IsFont(const std::string& extension) { return extension == "TTF" || extension == "OTF"; }

class CSkinReader {
 public:
  CSkinReader(const char* folder, const SKINLOOKUPS& lookups) : folder_(folder ? folder : ""), lookups_(lookups) {}
  bool Read(std::vector<SKINFILE>* files);

 private:
  bool Find();
  void CheckPanes();
  void CheckPane(const BROWSERPANE& pane);
  FOUNDFILE* FindPage(const std::string& name);
  FOUNDFILE* FindPng(const std::string& stem);
  void Reach(const RESADDRESS& address);
  void Decide(FOUNDFILE& found, std::vector<SKINFILE>* files);
  bool Place(const FOUNDFILE& found, std::vector<SKINFILE>* placed, std::string* why);
  bool PlacePng(const FOUNDFILE& found, std::vector<SKINFILE>* placed, std::string* why) const;
  bool CheckPng(const FOUNDFILE& found, std::string* why) const;
  bool PlaceCursor(const FOUNDFILE& found, SKINFILE* file, std::string* why) const;
  bool PlaceFont(const FOUNDFILE& found, std::string* why);
  bool PlaceLicense(const FOUNDFILE& found, std::string* why) const;
  std::string UnreachedPage(const FOUNDFILE& found) const;
  void Refuse(const std::string& file, const std::string& why);
  void RefusePane(const BROWSERPANE& pane, const std::string& why);

  std::string folder_;
  // A reference, so the caller's lookups must outlive the reader.
  const SKINLOOKUPS& lookups_;
  std::vector<FOUNDFILE> found_;
  // Counts the files that passed the font signature check, including one refused for being too
  // many.
  size_t fonts_ = 0;
  // Set by Refuse and never cleared; Read returns its opposite.
  bool refused_ = false;
};

void CSkinReader::Refuse(const std::string& file, const std::string& why) {
  fprintf(stderr, "tovanel-tool: %s\\%s: %s\n", folder_.c_str(), file.c_str(), why.c_str());
  refused_ = true;
}

void CSkinReader::RefusePane(const BROWSERPANE& pane, const std::string& why) {
  fprintf(stderr, "tovanel-tool: %s: [%s]: \"Url\" %s %s\n", lookups_.config.c_str(), pane.section.c_str(),
          pane.url.c_str(), why.c_str());
  refused_ = true;
}

// Every file of the folder with its bytes, in name order.
bool CSkinReader::Find() {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    PrintWindowsError("read the skin folder", folder_.c_str(), GetLastError());
    return false;
  }
  bool ok = true;
  do {
    std::string name = data.cFileName;
    // In this loop "continue" jumps to the FindNextFileA condition, so the search still moves on.
    if (name == "." || name == "..") continue;
    // Passed over without a message: Windows itself puts such files, like desktop.ini, into
    // folders.
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Refuse(name, "a folder; only the files of the skin folder are placed");
      continue;
    }
    FOUNDFILE found;
    found.file = name;
    // Split at the last dot: "a.b.png" gives the stem "A.B" and the extension "PNG". A name
    // without a dot gets an empty extension.
    size_t dot = name.rfind('.');
    found.stem = Upper(dot == std::string::npos ? name : name.substr(0, dot));
    found.extension = dot == std::string::npos ? std::string() : Upper(name.substr(dot + 1));
    CAllocPtr bytes;
    size_t size = 0;
    if (!ReadToolFile((folder_ + "\\" + name).c_str(), &bytes, &size)) {
      // The remaining files are still read, but Read then stops before deciding on any, since a
      // missing page could make other files look unused.
      ok = false;
      continue;
    }
    found.bytes.assign(bytes.as<char>(), size);
    found_.push_back(std::move(found));
  } while (FindNextFileA(search, &data));
  FindClose(search);
  // The order matters later: of two files that make the same resource the second is refused, and
  // so is the third font. Sorting makes this independent of the order in which the file system
  // lists them.
  std::sort(found_.begin(), found_.end(), [](const FOUNDFILE& a, const FOUNDFILE& b) {
    return Upper(a.file) < Upper(b.file);
  });
  return ok;
}

FOUNDFILE* CSkinReader::FindPage(const std::string& name) {
  for (FOUNDFILE& found : found_)
    if (Upper(found.file) == name && IsOneOf(found.extension, kPageExtensions)) return &found;
  return nullptr;
}

FOUNDFILE* CSkinReader::FindPng(const std::string& stem) {
  for (FOUNDFILE& found : found_)
    if (found.stem == stem && found.extension == "PNG") return &found;
  return nullptr;
}

// Marks what the address reaches, and what a page reached refers to in turn.
void CSkinReader::Reach(const RESADDRESS& address) {
  if (address.type == "PNG") {
    if (FOUNDFILE* png = FindPng(address.name)) png->addressedAsPng = true;
    return;
  }
  if (!address.type.empty()) return;
  FOUNDFILE* page = FindPage(address.name);
  if (!page || page->reached) return;
  page->reached = true;
  if (!IsOneOf(page->extension, kTextPageExtensions)) return;
  for (const RESADDRESS& reference : PageReferences(page->bytes, lookups_.launcher)) Reach(reference);
}

void CSkinReader::CheckPane(const BROWSERPANE& pane) {
  const std::string& url = pane.url;
  // A string-table entry ("#ID") differs by the player's language and may name any
  // page: every page is placed.
  if (!url.empty() && url[0] == '#') {
    for (FOUNDFILE& found : found_)
      if (found.extension != "PNG" && IsOneOf(found.extension, kPageExtensions)) Reach({"", "", Upper(found.file)});
    return;
  }
  // Empty, or a web address: nothing here to hold it to.
  if (url.empty() || url.compare(0, 5, "http:") == 0 || url.compare(0, 6, "https:") == 0) return;
  const std::string& launcher = lookups_.launcher;
  if (url.compare(0, 4, "res:") == 0) {
    RESADDRESS address;
    if (!ParseResAddress(url, &address)) {
      RefusePane(pane, "is not an address of a resource of the launcher (res://" + launcher + "/NAME)");
    } else if (!NamesLauncher(address, launcher)) {
      RefusePane(pane, "addresses the resources of " + address.file + ", but the launcher is " + launcher +
                           " (the file name is part of the address: res://" + launcher + "/...)");
      // What it meant to show is not reported as unused as well.
      Reach(address);
    } else if (address.type.empty() && !FindPage(address.name)) {
      RefusePane(pane, "names the page " + address.name + ", which the skin folder does not hold");
    } else if (address.type == "PNG" && !FindPng(address.name)) {
      RefusePane(pane, "names the image " + address.name + ", which the skin folder does not hold");
    } else {
      Reach(address);
    }
    return;
  }
  std::string scheme = Upper(url.substr(0, url.find(':') == std::string::npos ? 0 : url.find(':') + 1));
  if (scheme == "HTTP:" || scheme == "HTTPS:" || scheme == "RES:")
    RefusePane(pane, "is read as a file of the game folder: the launcher knows http:, https: and res: "
                     "only in small letters");
}

void CSkinReader::CheckPanes() {
  for (const BROWSERPANE& pane : lookups_.panes) CheckPane(pane);
}

// Why a page of the folder is not placed, with the pane that seems meant to show it.
std::string CSkinReader::UnreachedPage(const FOUNDFILE& found) const {
  std::string why = "no browser pane's \"Url\" reaches it: neither res://" + lookups_.launcher + "/" +
                    Upper(found.file) + " nor a page such a pane shows refers to it";
  for (const BROWSERPANE& pane : lookups_.panes) {
    if (Upper(pane.url).find(Upper(found.file)) == std::string::npos) continue;
    if (pane.url.compare(0, 4, "res:") == 0) continue;
    bool web = pane.url.compare(0, 5, "http:") == 0 || pane.url.compare(0, 6, "https:") == 0;
    why += std::string("; [") + pane.section + "] \"Url\" " + pane.url + " is " +
           (web ? "a web address" : "a file of the game folder") + ", not this page (res://" + lookups_.launcher +
           "/" + Upper(found.file) + ")";
  }
  return why;
}

// The launcher's own reading of an image it looks up.
bool CSkinReader::CheckPng(const FOUNDFILE& found, std::string* why) const {
  CStreamRef stream;
  if (!CreateMemoryStream(const_cast<char*>(found.bytes.data()), found.bytes.size(), stream.put())) {
    *why = "out of memory";
    return false;
  }
  PngImage* image = nullptr;
  RESULT r = DecodePng(stream.get(), PNGDECODE_TRAILING_OK, &image);
  ReleasePngImage(image);
  if (r == PNG_E_INTERLACED) {
    *why = "an interlaced PNG, which the launcher does not read; save it without interlacing";
    return false;
  }
  if (Failed(r)) {
    char text[80];
    snprintf(text, sizeof(text), "not a PNG image the launcher can read (0x%08X)", static_cast<unsigned>(r));
    *why = text;
    return false;
  }
  return true;
}

// A PNG is the launcher's image, a page's image, or both.
bool CSkinReader::PlacePng(const FOUNDFILE& found, std::vector<SKINFILE>* placed, std::string* why) const {
  const std::vector<std::string>& buttons = lookups_.buttonImages;
  bool image = IsOneOf(found.stem, kSkinImages) ||
               std::find(buttons.begin(), buttons.end(), found.stem) != buttons.end() || found.addressedAsPng;
  if (!image && !found.reached) {
    std::string names;
    for (const std::string& button : buttons) names += (names.empty() ? "" : ", ") + button;
    *why = "no skin image, button or page uses the name " + found.stem + " (the skin images are " +
           ListText(kSkinImages) + "; " +
           (names.empty() ? std::string("the configuration has no buttons") : "the buttons: " + names) +
           "; a page shown in a pane refers to it as " + found.file + " or PNG/" + found.stem + ")";
    return false;
  }
  if (image) {
    if (!CheckPng(found, why)) return false;
    SKINFILE file;
    file.file = found.file;
    file.kind = SkinKind::Image;
    file.type = RESID::Text("PNG");
    file.name = RESID::Text(found.stem.c_str());
    placed->push_back(std::move(file));
  }
  if (found.reached) {
    SKINFILE file;
    file.file = found.file;
    file.kind = SkinKind::Page;
    file.type = kPageType;
    file.name = RESID::Text(Upper(found.file).c_str());
    placed->push_back(std::move(file));
  }
  return true;
}

bool CSkinReader::PlaceCursor(const FOUNDFILE& found, SKINFILE* file, std::string* why) const {
  if (!IsOneOf(found.stem, kCursors)) {
    *why = "the launcher's cursors are " + ListText(kCursors);
    return false;
  }
  const char* problem = nullptr;
  // Fills file->cursor along with the check, so the pictures and hot spots do not have to be
  // parsed again from the bytes.
  if (!ParseIconFile(found.bytes, true, &file->cursor, &problem)) {
    *why = problem;
    return false;
  }
  return true;
}

bool CSkinReader::PlaceFont(const FOUNDFILE& found, std::string* why) {
  const std::string& b = found.bytes;
  // The length 4 is needed because the signature starts with a zero byte, which would end an
  // ordinary string at once.
  bool sfnt = b.size() >= 12 && (b.compare(0, 4, std::string("\0\1\0\0", 4)) == 0 ||
                                 b.compare(0, 4, "true") == 0 || b.compare(0, 4, "OTTO") == 0);
  if (!sfnt) {
    *why = "not a TrueType or OpenType font";
    return false;
  }
  // Counted after the signature check, so a file that is no font does not use up one of the
  // places.
  if (++fonts_ > kMaxFonts) {
    *why = "a third font; the launcher installs two at most";
    return false;
  }
  return true;
}

bool CSkinReader::PlaceLicense(const FOUNDFILE& found, std::string* why) const {
  // Searches the whole folder and not the files placed so far, since "A.txt" may be decided before
  // "A.ttf". An OTF font counts as well.
  for (const FOUNDFILE& font : found_)
    if (IsFont(font.extension) && font.stem == found.stem) return true;
  *why = "a text file is placed only as the license of the font of the same name (" + found.stem +
         ".ttf)";
  return false;
}

// The resources the file becomes, into *placed (empty when refused).
bool CSkinReader::Place(const FOUNDFILE& found, std::vector<SKINFILE>* placed, std::string* why) {
  const std::string& extension = found.extension;
  const std::string& stem = found.stem;
  SKINFILE file;
  file.file = found.file;
  file.name = RESID::Text(stem.c_str());
  if (!lookups_.mediaBackground.empty() && lstrcmpiA(found.file.c_str(), lookups_.mediaBackground.c_str()) == 0) {
    file.kind = SkinKind::Media;
    file.type = RESID::Text("MEDIA");
    file.name = RESID::Text(Upper(found.file).c_str());
  } else if (extension == "PNG") {
    return PlacePng(found, placed, why);
  } else if (extension == "CUR") {
    file.kind = SkinKind::Cursor;
    file.type = RESID::Number(12);  // RT_GROUP_CURSOR
    if (!PlaceCursor(found, &file, why)) return false;
  } else if (extension == "WAV") {
    file.kind = SkinKind::Sound;
    file.type = RESID::Text("WAVE");
    if (!IsOneOf(stem, kSounds)) {
      *why = "the launcher's sounds are " + ListText(kSounds) + " (or the configuration's \"MediaBackground\")";
      return false;
    }
    if (found.bytes.size() < 12 || found.bytes.compare(0, 4, "RIFF") != 0 || found.bytes.compare(8, 4, "WAVE") != 0) {
      *why = "not a WAVE sound";
      return false;
    }
  } else if (IsFont(extension)) {
    file.kind = SkinKind::Font;
    file.type = RESID::Text("TTF");
    if (!PlaceFont(found, why)) return false;
  } else if (extension == "TXT") {
    file.kind = SkinKind::FontLicense;
    file.type = RESID::Text("LICENSE");
    if (!PlaceLicense(found, why)) return false;
  } else if (IsOneOf(extension, kPageExtensions)) {
    if (!found.reached) {
      *why = UnreachedPage(found);
      return false;
    }
    file.kind = SkinKind::Page;
    file.type = kPageType;
    file.name = RESID::Text(Upper(found.file).c_str());
  } else if (IsOneOf(extension, kMediaExtensions)) {
    *why = lookups_.mediaBackground.empty()
               ? std::string("a clip, but the configuration names no \"MediaBackground\"")
               : "a clip, but the configuration's \"MediaBackground\" is \"" + lookups_.mediaBackground + "\"";
    return false;
  } else {
    *why = "no resource of the launcher is made from a file of this kind";
    return false;
  }
  placed->push_back(std::move(file));
  return true;
}

void CSkinReader::Decide(FOUNDFILE& found, std::vector<SKINFILE>* files) {
  if (!IsPlainName(found.file)) {
    Refuse(found.file, "its name becomes a resource name and may hold only letters, digits, '_', '-' and '.'");
    return;
  }
  if (found.bytes.empty()) {
    Refuse(found.file, "an empty file");
    return;
  }
  std::vector<SKINFILE> placed;
  std::string why;
  if (!Place(found, &placed, &why)) {
    Refuse(found.file, why);
    return;
  }
  for (const SKINFILE& file : placed) {
    for (const SKINFILE& earlier : *files) {
      if (earlier.type == file.type && earlier.name == file.name) {
        Refuse(found.file, "would be the same resource as " + earlier.file);
        return;
      }
    }
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    placed[i].bytes = i + 1 < placed.size() ? found.bytes : std::move(found.bytes);
    files->push_back(std::move(placed[i]));
  }
}

bool CSkinReader::Read(std::vector<SKINFILE>* files) {
  files->clear();
  if (!folder_.empty() && !Find()) return false;
  // The panes first: what they reach decides which pages are placed.
  CheckPanes();
  for (FOUNDFILE& found : found_) Decide(found, files);
  return !refused_;
}

}  // namespace

bool ReadSkinFolder(const char* folder, const SKINLOOKUPS& lookups, std::vector<SKINFILE>* files) {
  CSkinReader reader(folder, lookups);
  return reader.Read(files);
}
