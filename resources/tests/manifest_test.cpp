// The application manifest of every shipped executable: read back out of the built
// files, understood by the system's loader, and in effect in a running program.
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "patcher/tests/test_servers.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

// The shipped launchers and tool, and the builds that stand in for launchers in the
// self-update tests.
const char* const kExecutables[] = {
    "app\\tovanel.exe",          "app\\tovanel-tool.exe",       "resources\\sample\\tovanel-sample.exe",
    "launch\\tovanel-next.exe",  "launch\\update_probe_v1.exe", "launch\\update_probe_v2.exe",
};

const GUID kWindows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
const GUID kWindows81 = {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}};
const GUID kWindows8 = {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}};
const GUID kWindows7 = {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}};

// Returns the manifest's bytes or a bracketed text naming the step that failed, so that a
// comparison with the source fails and prints the reason.
string ManifestOf(const string& path) {
  // Mapped as data only, so none of the executable's code runs in the test.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return "<no module>";
  string text = "<no manifest>";
  // Resource type 24 is RT_MANIFEST, and ID 1 is where an executable keeps the manifest for its
  // process.
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  // The resource has no terminating null, so its size sets the length. The copy must be made
  // before FreeLibrary unmaps the bytes.
  if (bytes) text.assign(static_cast<const char*>(bytes), SizeofResource(module, found));
  FreeLibrary(module);
  return text;
}

// The activation context the loader makes from an executable's own manifest.
class CActivationContext {
 public:
  explicit CActivationContext(const string& path) {
    ACTCTXA request = {};
    request.cbSize = sizeof(request);
    // Without this flag the loader ignores lpResourceName.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEA(1);
    // Failure is reported as INVALID_HANDLE_VALUE, not null, which is what the destructor and the
    // test compare with.
    context_ = CreateActCtxA(&request);
  }
  ~CActivationContext() {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  CActivationContext(const CActivationContext&) = delete;
  CActivationContext& operator=(const CActivationContext&) = delete;
  HANDLE get() const { return context_; }

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

// The supported systems as the loader lists them; searched for by value, so that the
// record layout of a given system version does not matter.
bool ListsSystem(const std::vector<char>& compatibility, const GUID& id) {
  // Tries every byte offset, not just aligned ones. Adding on the left keeps short input from
  // wrapping: 20 bytes give offsets 0 to 4, and fewer than 16 give none.
  for (size_t at = 0; at + sizeof(GUID) <= compatibility.size(); ++at)
    if (memcmp(&compatibility[at], &id, sizeof(GUID)) == 0) return true;
  return false;
}

// Returns the lower-case path of the comctl32.dll that loads while context is active. Activation
// applies to the calling thread only and is undone through the cookie before returning.
string LoadedCommonControls(HANDLE context) {
  ULONG_PTR cookie = 0;
  if (!ActivateActCtx(context, &cookie)) return "<not activated>";
  HMODULE controls = LoadLibraryA("comctl32.dll");
  char path[MAX_PATH] = "<not loaded>";
  // The path is read while the module is still held; if the load failed, the placeholder stays and
  // shows up in the test's message.
  if (controls) GetModuleFileNameA(controls, path, sizeof(path));
  DeactivateActCtx(0, cookie);
  if (controls) FreeLibrary(controls);
  CharLowerA(path);
  return path;
}

TEST(Manifest, EveryExecutableCarriesTheManifest) {
  string source;
  ASSERT_TRUE(ReadWholeFile(SourcePath("resources/tovanel.manifest"), &source));
  // Compares the whole text, so a difference of one byte, even in white space, fails for that
  // executable.
  for (const char* exe : kExecutables) EXPECT_EQ(ManifestOf(BinaryPath(exe)), source) << exe;
}

// Asks the system what it made of each manifest instead of searching its text, so an entry that is
// present but not understood fails here.
TEST(Manifest, TheLoaderReadsRunLevelSystemsDpiAndCommonControls) {
  for (const char* exe : kExecutables) {
    CActivationContext context(BinaryPath(exe));
    ASSERT_NE(context.get(), INVALID_HANDLE_VALUE) << exe << ": error " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
    SIZE_T needed = 0;
    ASSERT_TRUE(QueryActCtxW(0, context.get(), nullptr, RunlevelInformationInActivationContext, &level,
                             sizeof(level), &needed)) << exe;
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER) << exe;
    EXPECT_EQ(level.UiAccess, 0u) << exe;

    std::vector<char> systems(4096);
    ASSERT_TRUE(QueryActCtxW(0, context.get(), nullptr, CompatibilityInformationInActivationContext,
                             systems.data(), systems.size(), &needed)) << exe;
    // Cut to the bytes the query wrote, so that the search does not run into the unused rest of
    // the buffer.
    systems.resize(needed);
    for (const GUID* id : {&kWindows10, &kWindows81, &kWindows8, &kWindows7})
      EXPECT_TRUE(ListsSystem(systems, *id)) << exe << ": a supported system is missing";

    WCHAR dpiAware[32] = L"";
    SIZE_T written = 0;
    // This size counts characters, unlike the byte sizes given to QueryActCtxW above.
    ASSERT_TRUE(QueryActCtxSettingsW(0, context.get(), nullptr, L"dpiAware", dpiAware, 32, &written)) << exe;
    EXPECT_STREQ(dpiAware, L"true") << exe;

    // Common controls 6 come from their side-by-side assembly, not the system folder.
    string controls = LoadedCommonControls(context.get());
    EXPECT_NE(controls.find("microsoft.windows.common-controls"), string::npos) << exe << ": " << controls;
    // The version is part of the assembly's folder name, so the path alone tells version 6 from
    // the older library.
    EXPECT_NE(controls.find("_6.0."), string::npos) << exe << ": " << controls;
  }
}

bool IsUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports this function and the one of Windows does not, so finding its address is
  // enough and it is not called.
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Wine's per-program setting of the Windows version a program is told.
class CToldVersion {
 public:
  CToldVersion(const char* program, const char* version) {
    // The key is named after the program's file name, so the setting reaches only the copy with
    // that name and not other programs under Wine.
    key_ = string("Software\\Wine\\AppDefaults\\") + program;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    // The length includes the terminating null, as REG_SZ data requires. If the key or the value
    // cannot be written, set_ stays false and the test stops on it.
    set_ = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                          static_cast<DWORD>(strlen(version) + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~CToldVersion() { RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()); }
  CToldVersion(const CToldVersion&) = delete;
  CToldVersion& operator=(const CToldVersion&) = delete;
  bool set() const { return set_; }

 private:
  string key_;
  bool set_ = false;
};

BOOL CALLBACK TakeLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<WORD*>(found) = language;
  // Ends the enumeration after the first language found.
  return FALSE;
}

// Puts another manifest in the place of a copy's own.
bool ReplaceManifest(const string& path, const string& manifest) {
  // A resource is identified by type, name and language together. Writing under another language
  // would add a second manifest beside the old one, so the existing language is looked up first.
  WORD language = 0;
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  EnumResourceLanguagesA(module, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1), TakeLanguage,
                         reinterpret_cast<LONG_PTR>(&language));
  // The mapping has to be released before the update, which rewrites the same file.
  FreeLibrary(module);
  HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
  if (!update) return false;
  bool replaced = UpdateResourceA(update, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1), language,
                                  const_cast<char*>(manifest.data()), static_cast<DWORD>(manifest.size())) != FALSE;
  // The second argument means discard: if UpdateResourceA failed, the pending changes are thrown
  // away and the result is false.
  return EndUpdateResourceA(update, !replaced) && replaced;
}

// The manifest without its list of supported systems.
string WithoutSupportedSystems(string manifest) {
  // The tag is searched without its closing bracket, so attributes may follow the name.
  size_t begin = manifest.find("<compatibility");
  size_t end = manifest.find("</compatibility>");
  if (begin == string::npos || end == string::npos) return string();
  // Removes the closing tag as well: with begin 100 and end 300, 216 characters go, 16 of them the
  // tag itself. A missing tag gives an empty string above, which the test rejects.
  return manifest.erase(begin, end + strlen("</compatibility>") - begin);
}

// The User-Agent nginx logged for the request of that path.
string LoggedAgent(const string& path) {
  string log;
  if (!ReadWholeFile(BinaryPath("test-servers\\nginx\\logs\\access.log"), &log)) return "<no log>";
  // The space after the path keeps a longer path that starts the same way from matching.
  size_t at = log.find("GET " + path + " ");
  if (at == string::npos) return "<not requested>";
  size_t end = log.find('\n', at);
  string line = log.substr(at, end == string::npos ? string::npos : end - at);
  // The last quoted field of the line is taken as the agent. For a line ending in "-" "x (Windows
  // NT 10.0)" the result starts at x and keeps the final quote, which does not disturb the search
  // for a part of it.
  size_t agent = line.rfind(" \"");
  return agent == string::npos ? line : line.substr(agent + 2);
}

// A system that reports Windows 10 tells its real version only to programs that name
// it among their supported systems; others are told Windows 8 (6.2, build 9200). The
// operator tool's requests show which one it was told; a copy whose manifest lacks
// the supported systems shows the other.
TEST(Manifest, RunningProgramIsToldTheRealWindowsVersion) {
  if (!IsUnderWine()) GTEST_SKIP() << "only Wine lets a test choose the version a program is told";
  string source;
  ASSERT_TRUE(ReadWholeFile(SourcePath("resources/tovanel.manifest"), &source));
  string reduced = WithoutSupportedSystems(source);
  ASSERT_FALSE(reduced.empty());
  CTestFolder folder("manifest-version");
  ServedFolder("manifest-version");
  struct CASE {
    const char* program;
    bool withSystems;
    const char* agentPart;
  } cases[] = {
      {"tovanel-manifest-whole.exe", true, "(Windows NT 10.0 build "},
      {"tovanel-manifest-reduced.exe", false, "(Windows NT 6.2 build 9200;"},
  };
  // Each case has its own program name, and from it its own registry key, list file and log entry,
  // so the two runs cannot be mistaken for each other.
  for (const CASE& c : cases) {
    string exe = folder.File(c.program);
    ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel-tool.exe").c_str(), exe.c_str(), FALSE));
    if (!c.withSystems) {
      ASSERT_TRUE(ReplaceManifest(exe, reduced));
      // Read back to make sure that the copy really carries the reduced manifest before its
      // request is judged.
      ASSERT_EQ(ManifestOf(exe), reduced);
    }
    // Has to be in place before the process starts, and lasts until the end of this pass, when the
    // destructor removes the key.
    CToldVersion told(c.program, "win10");
    ASSERT_TRUE(told.set());
    string list = string(c.program) + ".txt";
    ASSERT_TRUE(WriteServedFile("manifest-version/" + list, ""));
    ASSERT_TRUE(WriteWholeFile(folder.File("main.inf"), string(4, '\0')));
    string config = folder.File("patch.ini");
    ASSERT_TRUE(WriteWholeFile(config, "[Loriat.Patchers.MAIN]\r\nInfFile=main.inf\r\nWebList=" + list +
                                           "\r\nWebPath=/manifest-version/\r\nWebSite=" +
                                           TestServerHost(TestServer::Http) + "\r\nWebProt=http\r\n"));
    string output;
    // The result of the run is not checked. What counts is the request it leaves in the server's
    // log; the output is only added to the failure message.
    RunProcess("\"" + exe + "\" patch \"" + config + "\" \"" + folder.Path() + "\"", nullptr, 60000, &output);
    string agent = LoggedAgent("/manifest-version/" + list);
    EXPECT_NE(agent.find(c.agentPart), string::npos) << c.program << ": " << agent << "\n" << output;
  }
}

}  // namespace
