// The sample launcher (a built-in clip and a shipped font, so temporary copies of
// both) ended as a crash or a power loss ends it: it leaves its copies behind, and the
// next launcher to start removes them, while the copies of a launcher still running in
// another folder stay untouched.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/helpers/launcher_window.h"
#include "tests/helpers/test_env.h"

namespace {

using std::set;
using std::string;

constexpr DWORD kTimeout = 30000;

string TempFolder() {
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(sizeof(folder), folder);
  return string(folder, length);
}

// The launcher's copies in the temporary folder: "~mpv" (the clip), "~afr" (the font).
set<string> Copies() {
  set<string> names;
  for (const char* pattern : {"~mpv*", "~afr*"}) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((TempFolder() + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do names.insert(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return names;
}

bool HasCopyLike(const set<string>& names, const char* prefix, const char* extension) {
  return std::any_of(names.begin(), names.end(), [&](const string& name) {
    return name.compare(0, 4, prefix) == 0 && name.size() > 4 &&
           name.compare(name.size() - strlen(extension), strlen(extension), extension) == 0;
  });
}

// The copies that were not in before, once the clip's and the font's are there.
set<string> NewCopies(const set<string>& before) {
  set<string> added;
  for (DWORD start = GetTickCount(); GetTickCount() - start < kTimeout; Sleep(50)) {
    added.clear();
    for (const string& name : Copies())
      if (!before.count(name)) added.insert(name);
    if (HasCopyLike(added, "~mpv", ".mp4") && HasCopyLike(added, "~afr", ".fot")) break;
  }
  return added;
}

class CSampleLauncher {
 public:
  explicit CSampleLauncher(const char* folder) : game_(folder) {}
  bool Start() {
    string exe = game_.File("tovanel-sample.exe");
    if (!CopyFileA(BinaryPath("resources\\sample\\tovanel-sample.exe").c_str(), exe.c_str(), FALSE)) return false;
    // No patch server: the run fails quietly; the window stays.
    return process_.Start(exe, "", game_.Path()) && process_.WaitForWindow(kTimeout) != nullptr;
  }
  void Kill() {
    TerminateProcess(process_.Handle(), 9);
    DWORD code = 0;
    process_.WaitForExit(kTimeout, &code);
  }
  bool Close() {
    RequestClose(process_.Window());
    DWORD code = 1;
    return process_.WaitForExit(kTimeout, &code) && code == 0;
  }

 private:
  CTestFolder game_;
  CLauncherProcess process_;
};

TEST(LauncherStaleFiles, AKilledLaunchersCopiesGoAtTheNextStartAndARunningOnesStay) {
  CPrivateTempFolder temp;
  ASSERT_TRUE(Copies().empty());

  CSampleLauncher killed("stale-killed");
  ASSERT_TRUE(killed.Start());
  set<string> first = NewCopies({});
  ASSERT_TRUE(HasCopyLike(first, "~mpv", ".mp4")) << "the clip plays from a copy";
  ASSERT_TRUE(HasCopyLike(first, "~afr", ".fot")) << "the font is installed from copies";
  killed.Kill();
  set<string> stale = Copies();
  EXPECT_TRUE(HasCopyLike(stale, "~mpv", ".mp4")) << "a kill leaves the clip's copy";

  CSampleLauncher next("stale-next");
  ASSERT_TRUE(next.Start());
  set<string> own = NewCopies({});
  for (const string& name : stale) EXPECT_FALSE(own.count(name)) << name << " of the killed launcher is still there";
  EXPECT_TRUE(HasCopyLike(own, "~mpv", ".mp4"));

  // Another launcher starts (and sweeps) while this one plays: this one's copies stay.
  CSampleLauncher beside("stale-beside");
  ASSERT_TRUE(beside.Start());
  set<string> both = NewCopies(own);
  for (const string& name : own) EXPECT_TRUE(both.count(name) || Copies().count(name)) << name << " was swept in use";
  EXPECT_TRUE(beside.Close());
  EXPECT_TRUE(next.Close());
  EXPECT_TRUE(Copies().empty()) << "launchers that close leave nothing";
}

}  // namespace
