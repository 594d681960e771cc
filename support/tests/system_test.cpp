/*
 * Tests the wrappers around Windows calls: library loading, memory figures, file pointer moves,
 * formatted writing, debug output and shell opens on another thread. The pointer tests run twice,
 * once with the system's SetFilePointerEx and once with a replacement put into the global function
 * pointer, which has to be restored after each run. The debug output and shell open tests watch
 * side effects instead, through an exception handler and the allocator's counters.
 */
#include "support/system.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/allocator.h"
#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

TEST(LoadSystemLibrary, LoadsFromTheSystemFolderOnly) {
  // A file of that name beside the program is never looked at.
  char decoy[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, decoy, sizeof(decoy)), 0u);
  strcpy(strrchr(decoy, '\\') + 1, "dwmapi.dll");
  ASSERT_TRUE(WriteWholeFile(decoy, "not a library"));
  HMODULE module = nullptr;
  bool loaded = LoadSystemLibrary("dwmapi.dll", &module);
  // The library has to be unloaded before the plain load, because Windows hands back an already
  // loaded module of the same name without searching the disk.
  if (module) FreeLibrary(module);
  // The plain load, by contrast, takes the decoy and fails.
  HMODULE plain = nullptr;
  EXPECT_FALSE(LoadLibraryPlain("dwmapi.dll", &plain));
  if (plain) FreeLibrary(plain);
  // The decoy is removed before the remaining checks, so that a failed ASSERT cannot leave it
  // beside the program.
  DeleteFileA(decoy);
  EXPECT_TRUE(loaded);
  ASSERT_TRUE(LoadSystemLibrary("version.dll", &module));
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(module, path, sizeof(path)), 0u);
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof(system));
  EXPECT_EQ(_strnicmp(path, system, strlen(system)), 0) << path;
  FreeLibrary(module);
  // 300 characters exceed MAX_PATH. module still holds the old handle of version.dll, so the null
  // check shows that a failed load clears it.
  std::string longName(300, 'a');
  EXPECT_FALSE(LoadSystemLibrary(longName.c_str(), &module));
  EXPECT_EQ(module, nullptr);
}

TEST(MemoryStatus, RecordLengthIsChecked) {
  MEMORYSTATUSEX status = {};
  // MEMORYSTATUSEX is 64 bytes long, and the call accepts no other length in dwLength.
  status.dwLength = 32;
  EXPECT_FALSE(GetMemoryStatus(&status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  status.dwLength = 64;
  EXPECT_TRUE(GetMemoryStatus(&status));
  MEMFIGURES figures = {};
  ASSERT_TRUE(GetMemoryFigures(&figures));
  // Guards the divisions below, which check that both figures are whole multiples of the
  // granularity.
  ASSERT_GT(figures.granularity, 0u);
  EXPECT_EQ(figures.addressRange % figures.granularity, 0u);
  EXPECT_EQ(figures.physicalHalf % figures.granularity, 0u);
  EXPECT_LE(figures.physicalHalf, figures.physical);
}

// Runs with SetFilePointerEx and with its fallback, on a new file.
class MoveFilePointerTest : public ::testing::TestWithParam<bool> {
 protected:
  MoveFilePointerTest() : folder_("seek") {}
  void SetUp() override {
    LARGE_INTEGER zero = {};
    g_pfnSetFilePointerEx(INVALID_HANDLE_VALUE, zero, nullptr, FILE_BEGIN);  // bind it
    // Saved only after the call above has bound the pointer, so that TearDown puts back the bound
    // function. The call fails on the invalid handle, which does not matter here.
    saved_ = g_pfnSetFilePointerEx;
    if (!GetParam()) g_pfnSetFilePointerEx = SetFilePointerExMissing;
    file_.Attach(CreateFileA(folder_.File("f.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file_.IsValid());
  }
  void TearDown() override { g_pfnSetFilePointerEx = saved_; }
  PFNSETFILEPOINTEREX saved_ = g_pfnSetFilePointerEx;
  // Declared before file_, so the file is closed before the folder object is destroyed.
  CTestFolder folder_;
  CHandle file_;
};

TEST_P(MoveFilePointerTest, MovesToFiveGiBAndBack) {
  HANDLE file = file_.get();
  const int64_t five = 5ll << 30;
  int64_t at = 0;
  ASSERT_TRUE(MoveFilePointer(file, five, &at, FILE_BEGIN));
  EXPECT_EQ(at, five);
  // 5 GiB less 3 GiB less 7 bytes ends just below 2 GiB. The next move crosses 2 GiB, where the
  // low 32 bits change sign if they are read as signed.
  ASSERT_TRUE(MoveFilePointer(file, -(3ll << 30) - 7, &at, FILE_CURRENT));
  EXPECT_EQ(at, (2ll << 30) - 7);
  ASSERT_TRUE(MoveFilePointer(file, 7, &at, FILE_CURRENT));
  EXPECT_EQ(at, 2ll << 30);
}

// Large moves backwards, from the start, the current position and the end of a
// 6 GiB file, and moves that would end before the start.
TEST_P(MoveFilePointerTest, MovesBackwardsAndRefusesToPassTheStart) {
  HANDLE file = file_.get();
  const int64_t gib = 1ll << 30;
  LARGE_INTEGER size;
  size.QuadPart = 6 * gib;
  // The setup calls the system function directly, so it does not depend on the code under test.
  ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  struct CASE {
    int64_t from;  // position before the move
    int64_t distance;
    DWORD method;
    int64_t expected;  // -1: the move fails and the pointer stays at from
  } cases[] = {
      {6 * gib, -5 * gib, FILE_CURRENT, gib},
      {0, -5 * gib, FILE_END, gib},
      {6 * gib, -(4 * gib + gib / 2), FILE_CURRENT, gib + gib / 2},
      {5 * gib, -(4 * gib + gib / 2), FILE_CURRENT, gib / 2},
      {5 * gib, -(2 * gib), FILE_CURRENT, 3 * gib},
      {3 * gib, -5 * gib, FILE_BEGIN, -1},
      {3 * gib, -5 * gib, FILE_CURRENT, -1},
      {3 * gib, -7 * gib, FILE_END, -1},
      {gib, 5 * gib + 3, FILE_CURRENT, 6 * gib + 3},
  };
  for (const CASE& c : cases) {
    int64_t at = 0;
    ASSERT_TRUE(MoveFilePointer(file, c.from, &at, FILE_BEGIN));
    bool moved = MoveFilePointer(file, c.distance, &at, c.method);
    EXPECT_EQ(moved, c.expected >= 0) << c.distance << " by " << c.method;
    if (moved) {
      EXPECT_EQ(at, c.expected) << c.distance << " by " << c.method;
    }
    // Asks for the position again, since the value left by a failed move says nothing about where
    // the pointer is. It must still be at from.
    ASSERT_TRUE(MoveFilePointer(file, 0, &at, FILE_CURRENT));
    EXPECT_EQ(at, moved ? c.expected : c.from) << c.distance << " by " << c.method;
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSetFilePointerEx, MoveFilePointerTest, ::testing::Bool());

TEST(ShellOpenAsync, RefusesWhatItCannotReturn) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  // This flag asks for a process handle in the record, which a call that returns before the open
  // has run cannot supply.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = "x.txt";
  EXPECT_FALSE(ShellOpenAsync(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  info.cbSize = 100;
  // Clearing the flag leaves the wrong size as the only reason to refuse.
  info.fMask = 0;
  EXPECT_FALSE(ShellOpenAsync(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WriteFormatted, WritesTheTextWithoutItsNul) {
  CTestFolder folder("formatted");
  std::string path = folder.File("out.txt");
  {
    // Opened without sharing, so the inner block must close the file before ReadWholeFile can open
    // it.
    CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(WriteFormatted(file.get(), "[%s]\r\n%s=%d\r\n", "Main", "Key", 42));
  }
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, &text));
  EXPECT_EQ(text, "[Main]\r\nKey=42\r\n");
}

}  // namespace

namespace {

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C; a vectored handler sees the text.
std::string g_traced;
// Other exceptions are passed on. For this one, the second information value points to the text,
// and continuing execution marks it as handled, so OutputDebugStringA returns normally.
LONG CALLBACK CatchTrace(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != DBG_PRINTEXCEPTION_C) return EXCEPTION_CONTINUE_SEARCH;
  g_traced += reinterpret_cast<const char*>(e->ExceptionRecord->ExceptionInformation[1]);
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(DebugTrace, SendsTextsThatFitAndNothingLonger) {
  PVOID handler = AddVectoredExceptionHandler(1, CatchTrace);
  g_traced.clear();
  DebugTrace("IDF Runes %d\n", 7);
  std::string tooLong(5000, 'x');
  // A text that does not fit is dropped whole, not cut short; g_traced would show any part of it.
  DebugTrace("%s", tooLong.c_str());
  DebugTrace("%s", "");
  // Removed before the check, so that the handler sees only the output of the three calls.
  RemoveVectoredExceptionHandler(handler);
  EXPECT_EQ(g_traced, "IDF Runes 7\n");
}

}  // namespace

namespace {

TEST(ShellOpenAsync, CopiesTheRequestAndFreesItOnItsThread) {
  CTestFolder folder("shellopen");
  MEMSTATS before;
  GetAllocatorStatistics(&before);
  std::string missing = folder.File("nothing-to-open.xyz");
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  // Keeps the shell from showing an error box for the missing file. ShellOpenAsync still returns
  // true, because its result only covers starting the request.
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpFile = missing.c_str();
  info.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellOpenAsync(&info));
  // The counters may be read only after the other thread has finished, or its block would still
  // count as in use.
  ASSERT_TRUE(WaitForShellOpens(10000));
  MEMSTATS after;
  GetAllocatorStatistics(&after);
  EXPECT_EQ(after.currentBlocks, before.currentBlocks);
  // Exactly one allocation was made for the whole request, and the equal block count above shows
  // that it was freed.
  EXPECT_EQ(after.totalAllocations, before.totalAllocations + 1);
}

}  // namespace
