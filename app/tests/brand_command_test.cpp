// tovanel-tool brand, run as an operator runs it: the plain launcher made into the
// operator's own from a configuration and a skin folder, then looked at from outside
// with the system's resource and version functions, with the launcher's own image
// check, and by starting it.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/launcher_controls.h"
#include "launch/executable_image.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/test_env.h"
#include "tests/helpers/test_parent_window.h"
#include "tests/helpers/wide_text.h"

namespace {

using std::string;
using std::vector;

constexpr DWORD kTimeout = 30000;

// The unbranded launcher of the build, the usual BASE argument and the reference for what branding
// must leave as it was.
string Plain() { return BinaryPath("app\\tovanel.exe"); }
string SampleSkin(const char* file) { return BinaryPath((string("resources\\sample\\skin\\") + file).c_str()); }

// A configuration of a known set: two buttons, a news pane on a built-in page, a clip.
const char kConfig[] =
    "[Loriat]\r\n"
    "ConfigIsReady=1\r\n"
    "FontFace=Comfortaa\r\n"
    "MediaBackground=intro.mp4\r\n"
    "IDC_USERNAME.DisplayName=Hero\r\n"
    "IDC_PASSWORD.DisplayName=#1131\r\n"
    "[Loriat.Buttons.START#1]\r\n"
    "X=10\r\nY=10\r\nW=100\r\nH=30\r\nActionType=4\r\n"
    "[Loriat.Buttons.HELP]\r\n"
    "X=10\r\nY=50\r\nW=100\r\nH=30\r\nActionType=3\r\nActionData=Help\r\n"
    "[Loriat.Browsers.NEWS]\r\n"
    "X=120\r\nY=10\r\nW=200\r\nH=100\r\nUrl=res://launcher.exe/NEWS.HTML\r\n"
    "[Loriat.Patchers.MAIN]\r\n"
    "InfFile=branded.inf\r\nPakFile=data.grf\r\nWebSite=127.0.0.1\r\nWebProt=http\r\n"
    "WebPath=/patch/\r\nWebList=list.txt\r\n";

// The known configuration with one text changed.
string Changed(const string& from, const string& to) {
  // Replaces the first occurrence only. A text that kConfig does not hold is reported as a test
  // failure and the configuration comes back unchanged, so a later edit of kConfig cannot quietly
  // turn a case into a test of the known configuration.
  string config = kConfig;
  size_t at = config.find(from);
  EXPECT_NE(at, string::npos) << from;
  if (at != string::npos) config.replace(at, from.size(), to);
  return config;
}

// The known configuration without its browser pane, for a launcher without pages.
string WithoutPane() {
  // Erases from the section's header up to the next "[", which is the header of
  // [Loriat.Patchers.MAIN]. This works because no value in the pane's section contains a "[".
  string config = kConfig;
  size_t pane = config.find("[Loriat.Browsers.NEWS]");
  config.erase(pane, config.find('[', pane + 1) - pane);
  return config;
}

// The page refers to style.css by relative address and to the logo as an image resource. These
// references are what make both parts of the known skin reachable; without them brand would refuse
// the files as unused.
const char kNewsPage[] =
    "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head>"
    "<body><img src=\"res://launcher.exe/PNG/LOGO\">News</body></html>";

// Each row of kSkin sets exactly one of source and text. MakeSkin copies the build product when
// source is given and otherwise writes text, so a row with neither would hand a null pointer on as
// text.
struct SKINPART {
  const char* source;  // a build product, or null for the text given
  const char* name;    // in the skin folder
  const char* text;
};

// The known skin: every kind the launcher reads, from the sample's real files.
const SKINPART kSkin[] = {
    {"resources\\sample\\skin\\bgskin.png", "bgskin.png", nullptr},
    {"resources\\sample\\skin\\start.png", "start.png", nullptr},
    {"resources\\sample\\skin\\close.png", "Help.png", nullptr},
    {"resources\\sample\\skin\\minimise.png", "logo.png", nullptr},
    {"resources\\sample\\skin\\checksave.png", "checksave.png", nullptr},
    {"resources\\sample\\skin\\default.cur", "default.cur", nullptr},
    {"resources\\sample\\skin\\edit.cur", "edit.cur", nullptr},
    {"resources\\sample\\skin\\hover.wav", "hover.wav", nullptr},
    {"resources\\sample\\media\\background.mp4", "intro.mp4", nullptr},
    {"resources\\sample\\skin-folder\\comfortaa.ttf", "comfortaa.ttf", nullptr},
    {"resources\\sample\\skin-folder\\comfortaa.txt", "comfortaa.txt", nullptr},
    {nullptr, "news.html", kNewsPage},
    {nullptr, "style.css", "body { color: #e6d6ac; }"},
};

// The lines `brand --list` shows for the known skin and configuration, beyond the
// plain launcher's own: type, name, language (neutral), size.
vector<string> KnownSetLines(const string& skin, size_t configSize) {
  // Sizes are measured on the files in the skin folder, so the expected lines follow the sample
  // art when it changes.
  auto size = [&](const char* name) {
    string bytes;
    EXPECT_TRUE(ReadWholeFile(skin + "\\" + name, &bytes)) << name;
    return std::to_string(bytes.size());
  };
  // A .cur file with one picture starts with a 6-byte header and a 16-byte directory entry, 22
  // bytes in all. The resource drops these and puts a 4-byte hot spot before the picture, so a
  // file of 4286 bytes gives a resource of 4268. The group beside it is a 6-byte header and one
  // 14-byte entry, which makes the 20 in the lines below.
  auto cursorPicture = [&](const char* name) { return std::to_string(std::stoul(size(name)) - 22 + 4); };
  // The order of the lines does not matter, because the caller sorts them together with the plain
  // launcher's. The configuration's size is passed in because it depends on the compression.
  return {
      "CURSOR\t#1\t0000\t" + cursorPicture("default.cur"),
      "CURSOR\t#2\t0000\t" + cursorPicture("edit.cur"),
      "RCDATA\tCONFIG+\t0000\t" + std::to_string(configSize),
      "GROUP_CURSOR\tDEFAULT\t0000\t20",
      "GROUP_CURSOR\tEDIT\t0000\t20",
      "HTML\tNEWS.HTML\t0000\t" + size("news.html"),
      "HTML\tSTYLE.CSS\t0000\t" + size("style.css"),
      "LICENSE\tCOMFORTAA\t0000\t" + size("comfortaa.txt"),
      "MEDIA\tINTRO.MP4\t0000\t" + size("intro.mp4"),
      "PNG\tBGSKIN\t0000\t" + size("bgskin.png"),
      "PNG\tCHECKSAVE\t0000\t" + size("checksave.png"),
      "PNG\tHELP\t0000\t" + size("Help.png"),
      "PNG\tLOGO\t0000\t" + size("logo.png"),
      "PNG\tSTART\t0000\t" + size("start.png"),
      "TTF\tCOMFORTAA\t0000\t" + size("comfortaa.ttf"),
      "WAVE\tHOVER\t0000\t" + size("hover.wav"),
  };
}

// Splits at LF, takes off a CR before it and leaves out empty lines. A last line without LF counts
// too: end becomes the text's size, and start then passes it and ends the loop.
vector<string> Lines(const string& text) {
  vector<string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == string::npos) end = text.size();
    string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Takes its argument by value, so the caller's list keeps its order. Sorting both sides lets
// listings be compared as sets in which duplicates still count.
vector<string> Sorted(vector<string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A file loaded as data, for the system's own resource functions.
class CDataFile {
 public:
  // As a data file the executable is mapped for its resources without running its code or loading
  // its imports. On failure module_ is null.
  explicit CDataFile(const string& path) : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~CDataFile() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same module a second time in its destructor.
  CDataFile(const CDataFile&) = delete;
  CDataFile& operator=(const CDataFile&) = delete;
  // The handle is borrowed: it is good only as long as this object lives.
  HMODULE get() const { return module_; }
  // The resource's bytes ("" when missing), found as the launcher finds it.
  string Bytes(LPCSTR type, LPCSTR name) const {
    // Windows compares resource type and name strings without letter case, so "bgskin" finds
    // BGSKIN. The bytes are copied into a string because the pointer from LockResource is good
    // only while the module stays loaded.
    HRSRC found = FindResourceA(module_, name, type);
    HGLOBAL loaded = found ? LoadResource(module_, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return bytes ? string(bytes, SizeofResource(module_, found)) : string();
  }

 private:
  HMODULE module_;
};

// What the brand puts into a launcher, in a form that does not depend on how the
// maker numbered the cursor pictures: "TYPE/NAME" to the bytes, a cursor group to
// the bytes of its pictures in order.
std::map<string, string> BrandedResources(const string& exe) {
  // The enumeration callback has to be a plain function pointer, so its lambda can capture
  // nothing. What it needs travels in a JOB through the LONG_PTR argument.
  struct JOB {
    const CDataFile* file;
    string type;
    std::map<string, string>* out;
  };
  CDataFile file(exe);
  std::map<string, string> out;
  // A numbered type becomes "#" and its number, so a page is found under a key such as
  // "#23/NEWS.HTML". IS_INTRESOURCE has to be asked first, because a number read as a string
  // pointer would crash.
  auto typeText = [](LPCSTR type) { return IS_INTRESOURCE(type) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(type)) : string(type); };
  // 23 is the system's type for HTML pages and 12 the one for cursor groups. The single pictures,
  // type 1, are not listed on their own, since they are read through their groups.
  const LPCSTR types[] = {"PNG", "WAVE", "TTF", "LICENSE", "MEDIA", MAKEINTRESOURCEA(23), MAKEINTRESOURCEA(12)};
  for (LPCSTR type : types) {
    JOB job = {&file, typeText(type), &out};
    // A type the file does not hold gives no callbacks and so no entries. The name is joined to
    // the key as text, so the resources of these types must have names and not numbers.
    EnumResourceNamesA(file.get(), type, [](HMODULE, LPCSTR type, LPSTR name, LONG_PTR user) -> BOOL {
      JOB* job = reinterpret_cast<JOB*>(user);
      string bytes = job->file->Bytes(type, name);
      // Comparing the pointers is enough here, because a numbered type is the number itself in a
      // pointer's form.
      if (type == MAKEINTRESOURCEA(12)) {
        // The group's pictures, each by its number at offset 12 of its 14-byte entry.
        string pictures;
        // The group header has 6 bytes, with the number of pictures at offset 4. Its low byte is
        // enough for fewer than 256 pictures, and a header cut short counts as none.
        size_t count = bytes.size() >= 6 ? static_cast<unsigned char>(bytes[4]) : 0;
        // The second condition keeps the entry inside the resource. With 20 bytes, entry 0 ends at
        // 6 + 14 = 20 and is read, while entry 1 would end at 34 and stops the loop.
        for (size_t i = 0; i < count && 6 + i * 14 + 14 <= bytes.size(); ++i) {
          const unsigned char* entry = reinterpret_cast<const unsigned char*>(bytes.data()) + 6 + i * 14;
          // The number is stored low byte first: the bytes 02 00 give 2. The shift binds tighter
          // than the "|", so no brackets are needed.
          pictures += job->file->Bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(entry[12] | entry[13] << 8));
        }
        bytes = pictures;
      }
      (*job->out)[job->type + "/" + name] = bytes;
      return TRUE;
    }, reinterpret_cast<LONG_PTR>(&job));
  }
  // This key is in the map even when the file has no configuration, with an empty value then. A
  // caller who needs one to be there has to look at the value, not at count().
  out["RCDATA/CONFIG+"] = file.Bytes(MAKEINTRESOURCEA(10), "CONFIG+");
  return out;
}

// The folder is held by a pointer, unlike in a fixture with one folder per test, so that a test
// which runs through a table of cases can start each case in a new one.
class BrandCommandTest : public ::testing::Test {
 protected:
  // The arguments are resolved against the test folder, which is the tool's working directory;
  // paths to build products are passed in full and in quotes.
  int Tool(const string& arguments, string* output = nullptr) {
    string local;
    return RunProcess("\"" + BinaryPath("app\\tovanel-tool.exe") + "\" " + arguments, folder_->Path().c_str(),
                      60000, output ? output : &local);
  }
  string File(const char* name) const { return folder_->File(name); }
  void FreshFolder() {
    // The old folder object is destroyed before the new one is made. A single reset(new ...) would
    // construct the second folder of the same name while the first still exists.
    folder_.reset();
    folder_.reset(new CTestFolder("brand-tool"));
  }
  bool Exists(const char* name) const { return GetFileAttributesA(File(name).c_str()) != INVALID_FILE_ATTRIBUTES; }
  // The folder's files whose names begin with prefix.
  vector<string> FilesStarting(const char* prefix) const {
    // FindFirstFileA already delivers the first match, hence the loop that stores a name before it
    // asks for the next. No match at all gives an invalid handle, which must not be passed to
    // FindClose, and an empty list.
    vector<string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder_->Path() + "\\" + prefix + "*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    FindClose(search);
    return names;
  }
  // A skin folder of the known parts, less the files named in leave, plus extra.
  void MakeSkin(const char* name, const vector<string>& leave = {},
                const vector<std::pair<string, string>>& extra = {}) {
    // ASSERT_ macros return from the function they stand in, so this one has to return void, and a
    // failure here ends MakeSkin but not the test that called it. Creating the folder fails when
    // it exists, so a name can be used once per test folder.
    string skin = File(name);
    ASSERT_TRUE(CreateDirectoryA(skin.c_str(), nullptr));
    for (const SKINPART& part : kSkin) {
      // Names in leave are compared exactly, letter case included: "Help.png" leaves the part out,
      // "help.png" would not.
      if (std::find(leave.begin(), leave.end(), part.name) != leave.end()) continue;
      string target = skin + "\\" + part.name;
      if (part.source) ASSERT_TRUE(CopyFileA(BinaryPath(part.source).c_str(), target.c_str(), FALSE)) << part.source;
      else ASSERT_TRUE(WriteWholeFile(target, part.text));
    }
    // Written last, so an extra file with the name of a known part replaces it. The test of page
    // images gives its own news.html and style.css this way.
    for (const auto& file : extra) ASSERT_TRUE(WriteWholeFile(skin + "\\" + file.first, file.second));
  }
  vector<string> Listing(const string& exe) {
    // EXPECT_ and not ASSERT_, because a function that returns a value cannot use ASSERT_. A
    // failed listing is reported and whatever was printed is still returned.
    string output;
    EXPECT_EQ(Tool("brand --list \"" + exe + "\"", &output), 0) << output;
    return Sorted(Lines(output));
  }

  std::unique_ptr<CTestFolder> folder_{new CTestFolder("brand-tool")};
};

// The expected listing is the plain launcher's plus the known lines. As both sides are complete
// sorted lists, a part that is lost, doubled, of another size or not asked for makes them differ.
TEST_F(BrandCommandTest, ListsThePlainLauncherAndExactlyTheKnownSetAddedToIt) {
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), kConfig));
  MakeSkin("skin");
  string output;
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" operator.ini launcher.exe --skin skin", &output), 0) << output;
  EXPECT_NE(output.find("unsigned; sign it with your own key"), string::npos) << output;

  CDataFile branded(File("launcher.exe"));
  // The configuration is read out of the result first, since its compressed size is not known
  // beforehand; KnownSetLines takes it for the CONFIG+ line.
  string config = branded.Bytes(MAKEINTRESOURCEA(10), "CONFIG+");
  ASSERT_GE(config.size(), 16u);
  EXPECT_EQ(config.substr(0, 4), "BIni");
  EXPECT_EQ(config[5], 1) << "compressed";

  vector<string> expected = Listing(Plain());
  for (const string& line : KnownSetLines(File("skin"), config.size())) expected.push_back(line);
  EXPECT_EQ(Listing(File("launcher.exe")), Sorted(expected));
}

// "PlainDownloadText" (the status line's plain bytes while a file downloads) passes
// the configuration check of every tool an operator meets it in: bini compile, and
// brand, whose launcher carries it.
TEST_F(BrandCommandTest, DownloadTextKeyIsAcceptedByCompileAndBrand) {
  const char kPlain[] =
      "[Loriat]\r\nConfigIsReady=1\r\nPlainDownloadText=1\r\n"
      "[Loriat.Patchers.MAIN]\r\nInfFile=branded.inf\r\nPakFile=data.grf\r\nWebSite=127.0.0.1\r\n"
      "WebProt=http\r\nWebPath=/patch/\r\nWebList=list.txt\r\n";
  ASSERT_TRUE(WriteWholeFile(File("plain.ini"), kPlain));
  string output;
  ASSERT_EQ(Tool("bini compile plain.ini plain.bini", &output), 0) << output;
  ASSERT_EQ(Tool("bini dump plain.bini", &output), 0) << output;
  EXPECT_NE(output.find("PlainDownloadText=1"), string::npos) << output;
  // brand takes the configuration as INI text or already compiled, and both ways have to carry the
  // key into the launcher.
  for (const char* config : {"plain.ini", "plain.bini"}) {
    SCOPED_TRACE(config);
    // Without this the second round could read the launcher of the first.
    DeleteFileA(File("launcher.exe").c_str());
    ASSERT_EQ(Tool("brand \"" + Plain() + "\" " + config + " launcher.exe", &output), 0) << output;
    // The temporary CDataFile is destroyed at the end of this statement, which frees the module. A
    // file still mapped could not be deleted in the next round.
    string built = CDataFile(File("launcher.exe")).Bytes(MAKEINTRESOURCEA(10), "CONFIG+");
    ASSERT_TRUE(WriteWholeFile(File("built.bini"), built));
    // The embedded resource is a whole BIni document, so once written to a file it can be read
    // back with the same dump command.
    ASSERT_EQ(Tool("bini dump built.bini", &output), 0) << output;
    EXPECT_NE(output.find("PlainDownloadText=1"), string::npos) << output;
  }
}

// The launcher's own lookups find every part: images and pages by name, the cursors
// with their hot spots, the configuration as the launcher reads it.
TEST_F(BrandCommandTest, BrandedLauncherFindsEveryPartByTheNameItLooksUp) {
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), kConfig));
  MakeSkin("skin");
  string output;
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" operator.ini launcher.exe --skin skin", &output), 0) << output;
  CDataFile branded(File("launcher.exe"));
  string bgskin;
  // The image has to arrive byte for byte, so it is compared with the sample file the skin was
  // copied from.
  ASSERT_TRUE(ReadWholeFile(SampleSkin("bgskin.png"), &bgskin));
  EXPECT_EQ(branded.Bytes("PNG", "bgskin"), bgskin) << "names compare without letter case";
  EXPECT_EQ(branded.Bytes("png", "HELP").size(), branded.Bytes("PNG", "Help").size());
  EXPECT_FALSE(branded.Bytes(MAKEINTRESOURCEA(23), "NEWS.HTML").empty());
  EXPECT_FALSE(branded.Bytes("MEDIA", "intro.mp4").empty()) << "named as \"MediaBackground\"";

  struct CURSORCASE {
    const char* name;
    DWORD hotX, hotY;
  };
  // The expected hot spots are those of the sample cursors. They differ from each other, so
  // cursors that were swapped would be noticed.
  for (const CURSORCASE& c : {CURSORCASE{"DEFAULT", 1, 1}, CURSORCASE{"EDIT", 16, 16}}) {
    // LoadCursorA goes from the group to the matching picture, so it also fails when the group's
    // entry names a picture that is not there.
    HCURSOR cursor = LoadCursorA(branded.get(), c.name);
    ASSERT_NE(cursor, nullptr) << c.name;
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(cursor, &info)) << c.name;
    EXPECT_FALSE(info.fIcon) << c.name;
    EXPECT_EQ(info.xHotspot, c.hotX) << c.name;
    EXPECT_EQ(info.yHotspot, c.hotY) << c.name;
    // GetIconInfo makes new bitmaps that the caller must delete, and a monochrome cursor has no
    // colour bitmap. The cursor itself is shared by the system and is not destroyed.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  EXPECT_EQ(LoadCursorA(branded.get(), "BUTTON"), nullptr) << "a cursor the skin did not bring";

  // The launcher itself: "-tovanel:firstrun" creates the state file its built-in
  // configuration names.
  CTestFolder game("brand-game");
  // The launcher runs from a folder of its own, so a branded.inf found there can only come from
  // this run.
  ASSERT_TRUE(CopyFileA(File("launcher.exe").c_str(), game.File("launcher.exe").c_str(), FALSE));
  EXPECT_EQ(RunProcess("\"" + game.File("launcher.exe") + "\" -tovanel:noui -tovanel:firstrun", game.Path().c_str(),
                       kTimeout), 0);
  EXPECT_NE(GetFileAttributesA(game.File("branded.inf").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(BrandCommandTest, BrandedLauncherIgnoresABiniBesideIt) {
  // No skin is given here, and a pane on a built-in page would be refused without one.
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), WithoutPane()));
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" operator.ini launcher.exe"), 0);
  // A valid configuration of its own beside it, naming another state file.
  ASSERT_TRUE(WriteWholeFile(File("beside.ini"),
                             "[Loriat]\r\nConfigIsReady=1\r\n[Loriat.Patchers.MAIN]\r\nInfFile=beside.inf\r\n"
                             "PakFile=data.grf\r\nWebSite=127.0.0.1\r\nWebProt=http\r\nWebPath=/p/\r\nWebList=l.txt\r\n"));
  CTestFolder game("brand-bini");
  // The file takes the launcher's base name, launcher.bini beside launcher.exe, which is where the
  // unbranded launcher picks it up at the end of this test.
  ASSERT_EQ(Tool("bini compile beside.ini \"" + game.File("launcher.bini") + "\""), 0);
  ASSERT_TRUE(CopyFileA(File("launcher.exe").c_str(), game.File("launcher.exe").c_str(), FALSE));
  EXPECT_EQ(RunProcess("\"" + game.File("launcher.exe") + "\" -tovanel:noui -tovanel:firstrun", game.Path().c_str(),
                       kTimeout), 0);
  EXPECT_NE(GetFileAttributesA(game.File("branded.inf").c_str()), INVALID_FILE_ATTRIBUTES);
  // Two state file names make the source visible: branded.inf comes from the embedded
  // configuration, beside.inf from the file next to the launcher.
  EXPECT_EQ(GetFileAttributesA(game.File("beside.inf").c_str()), INVALID_FILE_ATTRIBUTES);

  // The plain launcher does read it, so the file itself is fine.
  ASSERT_TRUE(CopyFileA(Plain().c_str(), game.File("launcher.exe").c_str(), FALSE));
  EXPECT_EQ(RunProcess("\"" + game.File("launcher.exe") + "\" -tovanel:noui -tovanel:firstrun", game.Path().c_str(),
                       kTimeout), 0);
  EXPECT_NE(GetFileAttributesA(game.File("beside.inf").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(BrandCommandTest, RefusedInputLeavesNoOutputAndSaysWhy) {
  // One refusal changes one thing in an otherwise accepted run. base comes last and has a default,
  // so that most rows can leave it out.
  struct REFUSAL {
    const char* what;
    string config;                                     // empty: the known configuration
    vector<std::pair<string, string>> extraSkinFiles;  // added to the known skin
    const char* arguments;                             // after "brand BASE operator.ini launcher.exe --skin skin"
    const char* message;
    const char* base = nullptr;                        // a build product; null: the plain launcher
  };
  // Bytes that are no PNG also serve the cases about a wrong image name. Those expect the message
  // about the name, so the name has to be checked before the content.
  const string notPng = "not a picture";
  // A BIni header whose compressed body does not inflate.
  const string damagedBini = string("BIni\x01\x01\x00\x00\x10\x00\x00\x00\x07\x00\x00\x00", 16) + "garbage";
  // The messages are parts of the expected output, not whole lines. In the button case 65646 is
  // 65536 + 110, and a click reports only the low sixteen bits of an ID, so it would arrive as the
  // developer command 110. The third font is b.otf, as the known skin already brings comfortaa.ttf
  // and the row adds a.ttf.
  const REFUSAL cases[] = {
      {"unknown kind", "", {{"notes.doc", "x"}}, "", "notes.doc: no resource of the launcher is made"},
      {"image no lookup names", "", {{"bgskn.png", notPng}}, "", "no skin image, button or page uses the name BGSKN"},
      {"sound no lookup names", "", {{"beep.wav", "RIFF0000WAVE"}}, "", "the launcher's sounds are HOVER and CLICK"},
      {"cursor no lookup names", "", {{"pointer.cur", "x"}}, "", "the launcher's cursors are DEFAULT, EDIT and BUTTON"},
      {"page nothing names", "", {{"orphan.html", "<html></html>"}}, "", "orphan.html: no browser pane's \"Url\""},
      {"clip not the configured one", "", {{"other.mp4", "x"}}, "", "a clip, but the configuration's \"MediaBackground\""},
      {"a third font", "", {{"a.ttf", string("\0\1\0\0", 4) + "12345678"}, {"b.otf", "OTTO12345678"}}, "",
       "a third font; the launcher installs two at most"},
      {"image the launcher cannot read", "", {{"checksave.png", notPng}}, "", "not a PNG image the launcher can read"},
      {"license without its font", "", {{"readme.txt", "x"}}, "", "only as the license of the font"},
      {"name unfit for a resource", "", {{"bg skin.png", notPng}}, "", "may hold only letters, digits"},
      {"INI that is not INI", "[Loriat]\r\nConfigIsReady=1\r\nnot a key line\r\n", {}, "", "operator.ini:3:"},
      {"damaged BIni", damagedBini, {}, "", "operator.ini: not a BIni document"},
      {"configuration not ready", "[Loriat]\r\nFontSize=9\r\n", {}, "", "\"ConfigIsReady\" is not 1"},
      {"button name the launcher refuses", "[Loriat]\r\nConfigIsReady=1\r\n[Loriat.Buttons.Start]\r\nActionType=2\r\n",
       {}, "", "the launcher refuses the button name \"Start\""},
      {"field label naming no string", "[Loriat]\r\nConfigIsReady=1\r\nIDC_PASSWORD.DisplayName=#Pass\r\n", {}, "",
       "\"IDC_PASSWORD.DisplayName\": \"#Pass\" names no string"},
      {"invalid patcher section", "[Loriat]\r\nConfigIsReady=1\r\n[Loriat.Patchers.MAIN]\r\nInfFile=a.inf\r\n", {}, "",
       "[Loriat.Patchers.MAIN]: "},
      // A compressed point openssl wrote: every patch run would refuse to start.
      {"signature key the launcher cannot use",
       "[Loriat]\r\nConfigIsReady=1\r\nPatchSignatureKey=MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACyglfnofAgsX8OuS7vydQ"
       "Za/MOlUifQ/aWH7KwvRuGQw=\r\n",
       {}, "", "[Loriat] \"PatchSignatureKey\": a compressed point"},
      {"signature key that is no key, with a patcher section",
       "[Loriat]\r\nConfigIsReady=1\r\nPatchSignatureKey=AAAA\r\n[Loriat.Patchers.MAIN]\r\nInfFile=a.inf\r\n"
       "PakFile=data.grf\r\nWebList=list.txt\r\nWebPath=/p/\r\nWebSite=localhost\r\nWebProt=http\r\n",
       {}, "", "[Loriat] \"PatchSignatureKey\": not a DER SubjectPublicKeyInfo"},
      {"icon that is not one", "", {}, "--icon operator.ini", "operator.ini: not an icon file"},
      {"version key of the launcher's own", "", {}, "--version-info FileVersion=9.9", "give KEY=VALUE"},
      {"base that is not the launcher", "", {}, "", "not a 64-bit Windows program with a window",
       "app\\tovanel-tool.exe"},
      {"base with its symbol table", "", {}, "", "strip it first", "launch\\tovanel-next.exe"},
      // What would break every player's launcher.
      {"developer mode built in", Changed("ConfigIsReady=1\r\n", "ConfigIsReady=1\r\nDevMode=1730526148\r\n"), {}, "",
       "\"DevMode\" 1730526148 turns developer mode on for every player"},
      {"developer dump built in", Changed("ConfigIsReady=1\r\n", "ConfigIsReady=1\r\nDevMode=1852037419\r\n"), {}, "",
       "the whole configuration, salt included, opened in Notepad at every start"},
      {"button on the first developer command", Changed("[Loriat.Buttons.HELP]", "[Loriat.Buttons.HELP#108]"), {}, "",
       "[Loriat.Buttons.HELP#108]: the ID 108 is one of the launcher's developer commands (108 to 111)"},
      {"button on the last developer command", Changed("[Loriat.Buttons.HELP]", "[Loriat.Buttons.HELP#111]"), {}, "",
       "the ID 111 is one of the launcher's developer commands"},
      {"button whose ID a click reports as a developer command", Changed("[Loriat.Buttons.HELP]", "[Loriat.Buttons.HELP#65646]"),
       {}, "", "the ID 110 is one of the launcher's developer commands"},
      {"pane on another file's resources", Changed("res://launcher.exe/NEWS.HTML", "res://tovanel.exe/NEWS.HTML"), {}, "",
       "[Loriat.Browsers.NEWS]: \"Url\" res://tovanel.exe/NEWS.HTML addresses the resources of tovanel.exe, but the "
       "launcher is launcher.exe"},
      {"pane on a page the skin lacks", Changed("res://launcher.exe/NEWS.HTML", "res://launcher.exe/NEWZ.HTML"), {}, "",
       "names the page NEWZ.HTML, which the skin folder does not hold"},
      {"pane on an image the skin lacks", Changed("res://launcher.exe/NEWS.HTML", "res://launcher.exe/PNG/BANNER"), {},
       "", "names the image BANNER, which the skin folder does not hold"},
      {"pane with a scheme in capitals", Changed("res://launcher.exe/NEWS.HTML", "RES://launcher.exe/NEWS.HTML"), {}, "",
       "is read as a file of the game folder: the launcher knows http:, https: and res: only in small letters"},
      {"page placed for a pane that shows a game file", Changed("res://launcher.exe/NEWS.HTML", "news.html"), {}, "",
       "news.html: no browser pane's \"Url\" reaches it: neither res://launcher.exe/NEWS.HTML nor a page such a pane "
       "shows refers to it; [Loriat.Browsers.NEWS] \"Url\" news.html is a file of the game folder"},
      {"page placed for a pane that shows a web page",
       Changed("res://launcher.exe/NEWS.HTML", "http://example.com/news.html"), {}, "",
       "\"Url\" http://example.com/news.html is a web address, not this page"},
      {"page only an unreached page refers to", "", {{"more.html", "<a href=\"deeper.html\">"}, {"deeper.html", "x"}},
       "", "deeper.html: no browser pane's \"Url\" reaches it"},
  };
  for (const REFUSAL& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts empty: MakeSkin could not create "skin" twice, and a file left by one case
    // could hide the fault of the next.
    FreshFolder();
    ASSERT_TRUE(WriteWholeFile(File("operator.ini"), c.config.empty() ? string(kConfig) : c.config));
    MakeSkin("skin", {}, c.extraSkinFiles);
    const string base = c.base ? BinaryPath(c.base) : Plain();
    string output;
    // Any exit code but 0 counts as a refusal here; which reason it was is decided by the message.
    EXPECT_NE(Tool("brand \"" + base + "\" operator.ini launcher.exe --skin skin " + c.arguments, &output), 0);
    EXPECT_NE(output.find(c.message), string::npos) << output;
    EXPECT_FALSE(Exists("launcher.exe"));
    // The tool's temporary files are looked for by a leading "~". A refusal has to remove them as
    // well as write no launcher.
    EXPECT_TRUE(FilesStarting("~").empty()) << "no temporary file is left";
  }
}

// Configurations that every player's launcher shows as meant: accepted, with what
// their pages reach.
TEST_F(BrandCommandTest, AcceptsWhatThePlayersLauncherShowsAsMeant) {
  // leave is needed because a file that nothing refers to is an error of its own. A case that
  // moves the pane elsewhere has to take the page's files out of the skin too.
  struct ACCEPTED {
    const char* what;
    string config;
    vector<string> leave;  // parts of the known skin left out
  };
  // news.html brings the other two with it: style.css and logo.png are reached only through that
  // page, so all three go when no pane shows it.
  const vector<string> pages = {"news.html", "style.css", "logo.png"};
  // The IDs 107 and 112 are the nearest ones outside the developer commands 108 to 111, so they
  // test both ends of the range. When the pane shows PNG/LOGO directly, logo.png stays in the
  // skin, since the pane itself now uses it.
  const ACCEPTED cases[] = {
      {"a DevMode value that is no developer code", Changed("ConfigIsReady=1\r\n", "ConfigIsReady=1\r\nDevMode=1\r\n"), {}},
      {"button IDs beside the developer commands",
       Changed("[Loriat.Buttons.HELP]", "[Loriat.Buttons.MORE#112]\r\nActionType=2\r\n[Loriat.Buttons.HELP#107]"), {}},
      {"a pane on the web, without pages", Changed("res://launcher.exe/NEWS.HTML", "http://example.com/news"), pages},
      {"a pane on a file of the game folder", Changed("res://launcher.exe/NEWS.HTML", "status.html"), pages},
      {"a pane on an image of the launcher", Changed("res://launcher.exe/NEWS.HTML", "res://launcher.exe/PNG/LOGO"),
       {"news.html", "style.css"}},
      {"a pane address with a folder and a fragment",
       Changed("res://launcher.exe/NEWS.HTML", "res://C:\\Games\\Launcher.EXE/news.html#latest"), {}},
      {"a pane on a string-table entry, which may name any page", Changed("res://launcher.exe/NEWS.HTML", "#1234"), {}},
  };
  for (const ACCEPTED& c : cases) {
    SCOPED_TRACE(c.what);
    FreshFolder();
    ASSERT_TRUE(WriteWholeFile(File("operator.ini"), c.config));
    MakeSkin("skin", c.leave);
    string output;
    EXPECT_EQ(Tool("brand \"" + Plain() + "\" operator.ini launcher.exe --skin skin", &output), 0) << output;
  }
}

// A page's images by relative address are pages of their own, whatever their type; by
// "PNG/NAME" a PNG is the launcher's image resource.
TEST_F(BrandCommandTest, ImagesAPageRefersToArePlacedAlikeForEveryImageType) {
  // A real PNG stands in for photo.png and back.png; both are then the same picture as the skin's
  // logo.png, so only the keys below tell the placements apart.
  string png;
  ASSERT_TRUE(ReadWholeFile(SampleSkin("minimise.png"), &png));
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), kConfig));
  // The page uses the ways an address can be written: in double quotes, single quotes or none,
  // with a leading "./" or "/", and with a query such as "?v=2". back.png is reached in two steps,
  // from the page to style.css and from there to the image.
  MakeSkin("skin", {},
           {{"news.html",
             "<html><link rel=stylesheet href=\"./style.css\"><img src=\"res://launcher.exe/PNG/LOGO\">"
             "<img src=\"photo.png\"><img src='pic.gif'><img src=shot.jpg?v=2><object data=\"/icon.svg\"></html>"},
            {"style.css", "body { background: url(back.png) }"},
            {"photo.png", png}, {"back.png", png}, {"pic.gif", "GIF89a"}, {"shot.jpg", "\xFF\xD8\xFF"},
            {"icon.svg", "<svg/>"}});
  string output;
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" operator.ini launcher.exe --skin skin", &output), 0) << output;
  // Resource names are stored in capitals and the map compares exactly, so the keys below are in
  // capitals although the files are not.
  std::map<string, string> placed = BrandedResources(File("launcher.exe"));
  for (const char* page : {"#23/PHOTO.PNG", "#23/BACK.PNG", "#23/PIC.GIF", "#23/SHOT.JPG", "#23/ICON.SVG", "#23/STYLE.CSS",
                           "PNG/LOGO"})
    EXPECT_TRUE(placed.count(page)) << page << "\n" << output;
  // Placing a picture as a page must not change its bytes.
  EXPECT_EQ(placed["#23/PHOTO.PNG"], png);
  EXPECT_FALSE(placed.count("PNG/PHOTO")) << "no lookup of the launcher names it";
  EXPECT_FALSE(placed.count("#23/LOGO.PNG")) << "the page addresses it as PNG/LOGO only";
}

// Files made by the build for these tests, such as an icon and a signed launcher.
string FixturePath(const char* name) { return BinaryPath((string("app\\brand-fixtures\\") + name).c_str()); }

// Four launchers are compared in pairs. "again" repeats the brand of "first" on top of it;
// "second" puts the other skin on "first", and "direct" puts it on the plain launcher. Equal pairs
// show that the result depends on the last brand and not on what was there before.
TEST_F(BrandCommandTest, BrandingTwiceReplacesAndNeverDuplicates) {
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), kConfig));
  // The second skin has no pages, so its configuration has no pane.
  ASSERT_TRUE(WriteWholeFile(File("other.ini"), WithoutPane()));
  MakeSkin("skin");
  // A second skin: another background, fewer parts.
  MakeSkin("other", {"bgskin.png", "Help.png", "logo.png", "news.html", "style.css", "intro.mp4"});
  // The other skin keeps the name bgskin.png with a different picture, so the last check of this
  // test can tell a replaced background from a kept one.
  ASSERT_TRUE(CopyFileA(SampleSkin("progressbg.png").c_str(), File("other\\bgskin.png").c_str(), FALSE));
  // Each launcher under the name its pane addresses, in a folder of its own.
  for (const char* folder : {"first", "again", "second", "direct"}) ASSERT_TRUE(CreateDirectoryA(File(folder).c_str(), nullptr));
  // Starts with a space so that it can be appended to a finished command line.
  const string extras = " --icon \"" + FixturePath("operator.ico") + "\" --version-info CompanyName=Acme";
  string output;
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" operator.ini first\\launcher.exe --skin skin" + extras, &output), 0) << output;
  ASSERT_EQ(Tool("brand first\\launcher.exe operator.ini again\\launcher.exe --skin skin" + extras, &output), 0) << output;
  // No extras here, on purpose: the icon and the company name have to survive from "first", which
  // is what makes this launcher equal to "direct".
  ASSERT_EQ(Tool("brand first\\launcher.exe other.ini second\\launcher.exe --skin other", &output), 0) << output;
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" other.ini direct\\launcher.exe --skin other" + extras, &output), 0) << output;

  string first, again, second, direct;
  ASSERT_TRUE(ReadWholeFile(File("first\\launcher.exe"), &first));
  ASSERT_TRUE(ReadWholeFile(File("again\\launcher.exe"), &again));
  ASSERT_TRUE(ReadWholeFile(File("second\\launcher.exe"), &second));
  ASSERT_TRUE(ReadWholeFile(File("direct\\launcher.exe"), &direct));
  // Compared with == inside EXPECT_TRUE, so that a failure does not print two whole executables.
  EXPECT_TRUE(first == again) << "the same brand again changes nothing";
  EXPECT_TRUE(second == direct) << "a new skin replaces the old one as a whole; icon and texts stay";

  vector<string> listed = Listing(File("second\\launcher.exe"));
  std::map<string, int> seen;
  int icons = 0, cursors = 0;
  for (const string& line : listed) {
    // Cuts off the last column, the size, so that "PNG, BGSKIN, 0000" is the key. Two resources
    // with the same type, name and language but different sizes would then still count as a
    // duplicate.
    string key = line.substr(0, line.rfind('\t'));
    // The counter starts at 0 for a new key, so the first line gives 1 and a second one with the
    // same key fails.
    EXPECT_EQ(++seen[key], 1) << line;
    // The tab belongs to the comparison and the match is at the line's start, so GROUP_ICON and
    // GROUP_CURSOR lines are not counted as pictures.
    if (line.compare(0, 5, "ICON\t") == 0) ++icons;
    if (line.compare(0, 7, "CURSOR\t") == 0) ++cursors;
    EXPECT_EQ(line.find("HELP"), string::npos) << "the old skin's part is gone: " << line;
  }
  EXPECT_EQ(icons, 2) << "the operator's icon has two pictures, the plain one's are gone";
  // One picture each for default.cur and edit.cur, both of which the other skin still has.
  // Pictures left over from the first brand would raise the number.
  EXPECT_EQ(cursors, 2);
  string bgskin;
  ASSERT_TRUE(ReadWholeFile(SampleSkin("progressbg.png"), &bgskin));
  EXPECT_EQ(CDataFile(File("second\\launcher.exe")).Bytes("PNG", "BGSKIN"), bgskin);
}

// "(none)" means the file has no readable version block, "(missing)" that the block lacks this
// key. Both show up as plain text in a failed comparison.
string VersionText(const string& exe, const char* key) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
  // At least one byte, so that data() can be used even when the size is 0.
  vector<char> block(size ? size : 1);
  if (!size || !GetFileVersionInfoA(exe.c_str(), 0, size, block.data())) return "(none)";
  char* text = nullptr;
  UINT length = 0;
  // 040904B0 names the block of texts for US English in Unicode; texts stored under another
  // language are not found.
  string path = string("\\StringFileInfo\\040904B0\\") + key;
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) || !text) return "(missing)";
  // text points into block, so it is copied into the returned string before block is destroyed.
  return text;
}

TEST_F(BrandCommandTest, IconAndVersionTextsAreTheOperatorsWhileTheVersionStays) {
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), WithoutPane()));
  string output;
  // Two forms are mixed on purpose: several KEY=VALUE pairs after one --version-info, and the
  // option given a second time. All three texts have to arrive.
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" operator.ini launcher.exe --icon \"" + FixturePath("operator.ico") +
                     "\" --version-info \"CompanyName=Acme Games\" ProductName=Acme --version-info "
                     "\"FileDescription=Acme launcher\"",
                 &output),
            0)
      << output;
  const string exe = File("launcher.exe");
  EXPECT_EQ(VersionText(exe, "CompanyName"), "Acme Games");
  EXPECT_EQ(VersionText(exe, "ProductName"), "Acme");
  EXPECT_EQ(VersionText(exe, "FileDescription"), "Acme launcher");
  // The version number and the original file name are the launcher's own, so they are compared
  // with the plain launcher and not with fixed texts.
  EXPECT_EQ(VersionText(exe, "FileVersion"), VersionText(Plain(), "FileVersion"));
  EXPECT_EQ(VersionText(exe, "OriginalFilename"), VersionText(Plain(), "OriginalFilename"));

  // Icon 1 as the system draws it: the operator's blue with a golden disc.
  CDataFile branded(exe);
  // Asks for icon 1 at 48 by 48, and the system chooses the best picture of the group and scales
  // it if needed. The handle is not shared, so DestroyIcon has to follow.
  HICON icon = static_cast<HICON>(LoadImageA(branded.get(), MAKEINTRESOURCEA(1), IMAGE_ICON, 48, 48, 0));
  ASSERT_NE(icon, nullptr);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made for the screen and not for the memory DC: a new memory DC holds a one-bit bitmap, and a
  // canvas compatible with that would have no colours.
  HBITMAP canvas = CreateCompatibleBitmap(screen, 48, 48);
  HGDIOBJ old = SelectObject(memory, canvas);
  RECT all = {0, 0, 48, 48};
  // The white ground shows where the icon is transparent. Without it such a pixel would keep
  // whatever the new bitmap held.
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(memory, 0, 0, icon, 48, 48, 0, nullptr, DI_NORMAL);
  // The samples are taken near the corner, outside the disc, and at the middle of the 48 pixels.
  COLORREF corner = GetPixel(memory, 2, 2);
  COLORREF centre = GetPixel(memory, 24, 24);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back in first.
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DestroyIcon(icon);
  // The colours must match exactly, which takes a true-colour screen; one with fewer bits would
  // round them.
  EXPECT_EQ(corner, RGB(0x1f, 0x4e, 0x9c));
  EXPECT_EQ(centre, RGB(0xf2, 0xc1, 0x4e));
}

// The program started with a UTF-16 command line, as Explorer or a Unicode shell starts
// it; its exit code, or -1.
int RunWide(const std::wstring& commandLine, const string& folder, string* output = nullptr) {
  // The third member lets the child inherit the pipe's handles; without it the write end would be
  // of no use there.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  // The child needs only the write end, so the read end is taken out of the inheritance.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // CreateProcessW may write into the command line, so it gets a writable copy with its own end
  // mark and not the constant string.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // Both streams go into the same pipe, so callers find error messages in the same text as normal
  // output.
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION info = {};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, WideFromAnsi(folder).c_str(),
                                &startup, &info);
  // Has to come before the reading loop. While this process holds a write end of its own, ReadFile
  // would not report the end of the pipe after the child has finished, and the loop would hang.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return -1;
  }
  CloseHandle(info.hThread);
  string text;
  // The output is read to its end before the wait for the exit. A child that prints more than the
  // pipe holds would otherwise block on writing while this side waits for it to end.
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(readEnd);
  if (output) *output = text;
  DWORD code = 0;
  bool ended = WaitExitCode(info.hProcess, 60000, &code);
  CloseHandle(info.hProcess);
  // -1 also stands for a program that did not end in time. The callers expect 0 or 1, so it cannot
  // pass for a result they want.
  return ended ? static_cast<int>(code) : -1;
}

// The wide counterpart of VersionText. The ANSI functions would replace characters outside the
// system's code page, and a correct text would then look damaged.
std::wstring VersionTextW(const string& exe, const wchar_t* key) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(WideFromAnsi(exe).c_str(), &handle);
  vector<char> block(size ? size : 1);
  if (!size || !GetFileVersionInfoW(WideFromAnsi(exe).c_str(), 0, size, block.data())) return L"(none)";
  wchar_t* text = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) || !text) return L"(missing)";
  return text;
}

// Texts beyond the ANSI code page of the operator's system (here Western: 1252) are
// stored exactly, characters outside the basic plane included.
TEST_F(BrandCommandTest, VersionTextsBeyondTheAnsiCodePageAreKeptExactly) {
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), WithoutPane()));
  const std::wstring company = L"\u682A\u5F0F\u4F1A\u793E\u30B2\u30FC\u30E0";  // a Japanese company name
  // The emoji takes two UTF-16 units, so a conversion that handles one unit at a time would spoil
  // it.
  const std::wstring product = L"Caf\u00E9 \u0416 \U0001F3AE";                 // Latin, Cyrillic, an emoji
  // The whole command is built as wide text, because an ANSI command line would lose these
  // characters before the tool could see them.
  std::wstring command = L"\"" + WideFromAnsi(BinaryPath("app\\tovanel-tool.exe")) + L"\" brand \"" + WideFromAnsi(Plain()) +
                         L"\" operator.ini launcher.exe --version-info \"CompanyName=" + company + L"\" \"ProductName=" +
                         product + L"\"";
  ASSERT_EQ(RunWide(command, folder_->Path()), 0);
  EXPECT_TRUE(VersionTextW(File("launcher.exe"), L"CompanyName") == company);
  EXPECT_TRUE(VersionTextW(File("launcher.exe"), L"ProductName") == product);
}

// Entry 1004 (the title) of every language's string table of a launcher.
std::map<WORD, std::wstring> Titles(const string& exe) {
  std::map<WORD, std::wstring> titles;
  CDataFile file(exe);
  // String tables are stored in blocks of sixteen, numbered from 1. Entry 1004 is 62 * 16 + 12, so
  // it lies in block 63, which is what 1004 / 16 + 1 gives. The callback runs once for each
  // language of that block.
  EnumResourceLanguagesW(file.get(), MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(1004 / 16 + 1),
                         [](HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR user) -> BOOL {
                           // The language is passed along so that exactly this table is read. A
                           // search without it would pick the one that suits the current user each
                           // time.
                           HRSRC found = FindResourceExW(module, type, name, language);
                           HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
                           // An entry is a length word followed by that many UTF-16 units, without
                           // an end mark. Stepping over one is therefore 1 + length words, and an
                           // empty entry is a single zero word.
                           const WORD* entry = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
                           // Past the twelve entries before 1004 in its block of sixteen.
                           for (int i = 0; entry && i < 1004 % 16; ++i) entry += 1 + *entry;
                           if (entry)
                             (*reinterpret_cast<std::map<WORD, std::wstring>*>(user))[language] =
                                 std::wstring(reinterpret_cast<const wchar_t*>(entry + 1), *entry);
                           return TRUE;
                         },
                         reinterpret_cast<LONG_PTR>(&titles));
  return titles;
}

TEST_F(BrandCommandTest, TitleIsSetInEveryLanguageAndStaysUntilGivenAgain) {
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), WithoutPane()));
  std::map<WORD, std::wstring> plain = Titles(Plain());
  // Makes sure the comparison below has something to compare: ten titles have to go in before ten
  // can be expected to come out.
  ASSERT_EQ(plain.size(), 10u) << "the ten languages";
  string output;
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" operator.ini titled.exe --title \"Acme Online\"", &output), 0) << output;
  std::map<WORD, std::wstring> titled = Titles(File("titled.exe"));
  ASSERT_EQ(titled.size(), plain.size());
  for (const auto& language : titled) EXPECT_TRUE(language.second == L"Acme Online") << language.first;
  vector<string> listed = Listing(File("titled.exe"));
  EXPECT_NE(std::find(listed.begin(), listed.end(), "TITLE\tAcme Online"), listed.end());
  // The other entries of the block are the launcher's own.
  CDataFile before(Plain()), after(File("titled.exe"));
  // Block 63 holds the entries 992 to 1007. These four are its first, its last and the two
  // neighbours of 1004, where a wrong length word of the new title would show first.
  for (UINT id : {992u, 1003u, 1005u, 1007u}) {
    char a[256] = "", b[256] = "";
    LoadStringA(before.get(), id, a, sizeof(a));
    LoadStringA(after.get(), id, b, sizeof(b));
    EXPECT_STREQ(a, b) << id;
  }

  // The base is now the titled launcher and no --title is given, so the title can only come from
  // the base.
  ASSERT_EQ(Tool("brand titled.exe operator.ini again.exe", &output), 0) << output;
  EXPECT_TRUE(Titles(File("again.exe")) == titled) << "a re-brand without --title keeps it";
  // A title already set by an earlier brand has to give way to a new one, in all languages again.
  ASSERT_EQ(Tool("brand again.exe operator.ini renamed.exe --title Zed", &output), 0) << output;
  for (const auto& language : Titles(File("renamed.exe"))) EXPECT_TRUE(language.second == L"Zed") << language.first;
  // The listing also shows the title of a launcher that was not branded.
  EXPECT_EQ(Tool("brand --list \"" + Plain() + "\"", &output), 0);
  EXPECT_NE(output.find("TITLE\tTovanel"), string::npos) << output;
}

TEST_F(BrandCommandTest, TitleThatDoesNotFitIsRefusedAndNothingIsWritten) {
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), WithoutPane()));
  // The limit counts UTF-8 bytes and not characters: 21 of these take 63 bytes and fit, 22 take 66
  // and do not.
  const std::wstring kana = L"\u30B2";  // three bytes as UTF-8
  struct CASE {
    const char* what;
    std::wstring title;
    bool accepted;
    const char* message;
  } cases[] = {
      {"empty", L"", false, "give the launcher's title"},
      {"63 Latin letters", std::wstring(63, L'a'), true, ""},
      {"64 Latin letters", std::wstring(64, L'a'), false, "64 bytes as UTF-8, at most 63 fit"},
      {"21 Japanese characters", std::wstring(21, kana[0]), true, ""},
      {"22 Japanese characters", std::wstring(22, kana[0]), false, "66 bytes as UTF-8"},
      {"a tab", L"Acme\tOnline", false, "one line, without control characters"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // An accepted case leaves its launcher behind, and the refused case after it would then seem
    // to have written one.
    DeleteFileA(File("launcher.exe").c_str());
    // Started with a wide command line, as the Japanese titles might not survive the ANSI one.
    std::wstring command = L"\"" + WideFromAnsi(BinaryPath("app\\tovanel-tool.exe")) + L"\" brand \"" + WideFromAnsi(Plain()) +
                           L"\" operator.ini launcher.exe --title \"" + c.title + L"\"";
    string output;
    int code = RunWide(command, folder_->Path(), &output);
    // A title that does not fit is an input error with code 1, not the 2 of a wrong command line.
    EXPECT_EQ(code, c.accepted ? 0 : 1) << output;
    EXPECT_EQ(Exists("launcher.exe"), c.accepted);
    EXPECT_NE(output.find(c.message), string::npos) << output;
    if (c.accepted) {
      // Looks at the first language only; that all languages are set is the matter of the test
      // before this one.
      EXPECT_TRUE(Titles(File("launcher.exe")).begin()->second == c.title);
    }
  }
}

TEST_F(BrandCommandTest, BrandedImagePassesTheLaunchersOwnUpdateCheck) {
  ASSERT_TRUE(WriteWholeFile(File("operator.ini"), kConfig));
  MakeSkin("skin");
  struct BASECASE {
    const char* what;
    string base;
  };
  // The signed base matters because a signature lies outside the resources and covers the file's
  // old bytes, so branding has to remove it.
  const BASECASE bases[] = {{"plain", Plain()}, {"signed", FixturePath("signed.exe")}};
  for (const BASECASE& b : bases) {
    SCOPED_TRACE(b.what);
    // An absent fixture fails the test instead of skipping the case unnoticed, and the loop goes
    // on to any base that remains.
    if (GetFileAttributesA(b.base.c_str()) == INVALID_FILE_ATTRIBUTES) {
      ADD_FAILURE() << "fixture missing: " << b.base << " (osslsigncode and openssl are set up by scripts/setup.sh)";
      continue;
    }
    DeleteFileA(File("launcher.exe").c_str());
    string output;
    ASSERT_EQ(Tool("brand \"" + b.base + "\" operator.ini launcher.exe --skin skin", &output), 0) << output;
    HANDLE file = CreateFileA(File("launcher.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXECUTABLEIMAGEINFO info;
    // The launcher runs this check on an update of itself, so a branded file that failed it could
    // not be delivered as one.
    EXPECT_EQ(CheckExecutableFile(file, &info), SUP_OK);
    CloseHandle(file);
    EXPECT_NE(info.checksum, 0u) << "a checksum, and the right one";
    EXPECT_EQ(info.certificateSize, 0u) << "the result is unsigned";
    // Masks the two attributes out of the rest; neither may remain on the finished launcher.
    EXPECT_EQ(GetFileAttributesA(File("launcher.exe").c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY), 0u);
  }
  string output;
  // The launcher from the loop is still in place, so this run also has to replace an existing
  // output file. Its purpose is the text: the operator must be told that the signature is gone.
  ASSERT_EQ(Tool("brand \"" + FixturePath("signed.exe") + "\" operator.ini launcher.exe --skin skin", &output), 0);
  EXPECT_NE(output.find("its signature is removed"), string::npos) << output;
}

// The sample launcher of the build is made by branding: it carries what the
// resource-compiled reference carries, and it is what an operator's run gives.
TEST_F(BrandCommandTest, SampleLauncherIsTheBrandOfTheSampleFilesAndCarriesTheReferencesParts) {
  const string sample = BinaryPath("resources\\sample\\tovanel-sample.exe");
  const string reference = BinaryPath("resources\\sample\\tovanel-sample-reference.exe");
  // The two files may number their cursor pictures differently, so they are compared in the form
  // BrandedResources gives and not as raw listings.
  std::map<string, string> branded = BrandedResources(sample);
  std::map<string, string> compiled = BrandedResources(reference);
  // The key is in both maps even without a configuration, and two empty values would compare as
  // equal below.
  EXPECT_FALSE(compiled["RCDATA/CONFIG+"].empty());
  for (const auto& part : compiled) {
    auto found = branded.find(part.first);
    // ASSERT_ here, because the next line reads through found.
    ASSERT_NE(found, branded.end()) << part.first << " of sample.rc is missing from the sample's skin folder";
    EXPECT_TRUE(found->second == part.second) << part.first << " differs";
  }
  // The opposite direction: the loop above finds parts that were lost or changed, this one finds
  // parts the reference does not have. Names are enough, as the bytes of the common parts are
  // already compared.
  for (const auto& part : branded) EXPECT_TRUE(compiled.count(part.first)) << part.first << " is not in sample.rc";

  string output;
  // The inputs are the ones the build used, so the result can be compared with the build's own
  // file.
  ASSERT_EQ(Tool("brand \"" + Plain() + "\" \"" + SourcePath("resources\\sample\\sample.ini") + "\" tovanel-sample.exe --skin \"" +
                     BinaryPath("resources\\sample\\skin-folder") + "\"",
                 &output),
            0)
      << output;
  string ours, built;
  ASSERT_TRUE(ReadWholeFile(File("tovanel-sample.exe"), &ours));
  ASSERT_TRUE(ReadWholeFile(sample, &built));
  // Whole files are compared, so branding has to be repeatable: the same inputs must give the same
  // bytes, and anything that varies between runs, such as the current time, must not get into the
  // output.
  EXPECT_TRUE(ours == built) << "the build brands the sample exactly as an operator would";
}

}  // namespace
