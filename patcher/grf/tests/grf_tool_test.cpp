// The operator tool's grf commands, run as real processes under Wine, and a real
// process killed while it updates a large archive.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/grf/tests/grf_fixtures.h"
#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Drives the built tool as a separate process and judges it by its exit code, its printed text and
// the files it leaves. Archives are prepared with WriteArchive or with the raw fixture builders, a
// command is run through RunTool, and the result is read back with DescribeArchiveFile or plain
// file reads, so the tool is not checked only by its own output. Two tests need more control over
// the process: one passes its own output handles to time it, the other kills it in the middle of a
// merge.
typedef std::vector<std::pair<std::string, std::string>> CONTENTS;

std::string Tool() { return "\"" + BinaryPath("app\\tovanel-tool.exe") + "\""; }

// Returns the tool's exit code. The tests rely on three values: 0 for success, 1 when the work
// failed or found something bad, and 2 for a command line that is incomplete.
int RunTool(const std::string& arguments, std::string* output = nullptr) {
  return RunProcess(Tool() + " " + arguments, nullptr, 60000, output);
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Deletes the old file first, so the open starts a new version 0x200 archive and nothing of an
// earlier one remains. The map supplies its names in sorted order, which makes the layout
// repeatable. A failed ASSERT returns from this helper only and not from the test.
void WriteArchive(const std::string& path, const std::map<std::string, std::string>& entries) {
  DeleteFileA(path.c_str());
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  ASSERT_TRUE(GrfOpenFile(path.c_str(), GRF_REUSESPACE, &result, &a));
  for (const auto& e : entries) ASSERT_TRUE(GrfAddData(a, e.first.c_str(), e.second.data(), e.second.size()));
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);
}

TEST(GrfTool, PackListExtractAndVerifyRoundTrip) {
  CTestFolder folder("grf_tool_pack");
  std::map<std::string, std::string> files = {
      {"a.txt", "hello"},
      {"data\\texture\\wall.bmp", PatternBytes(70000, 1)},
      {"data\\with space\\z.txt", PatternBytes(3000, 2)},
      {"data\\empty.bin", ""},
  };
  for (const auto& f : files) {
    std::string path = folder.File(("in\\" + f.first).c_str());
    // CreateDirectoryA makes just the last folder of a path, so in, in\data and the file's own
    // parent are created in turn. On later rounds some exist already; that failure is ignored, and
    // a folder really missing shows up when the file is written.
    CreateDirectoryA(folder.File("in").c_str(), nullptr);
    std::string parent = path.substr(0, path.find_last_of('\\'));
    CreateDirectoryA(folder.File("in\\data").c_str(), nullptr);
    CreateDirectoryA(parent.c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(path, f.second));
  }
  const std::string patch = folder.File("p.gpf");
  std::string output;
  ASSERT_EQ(RunTool("grf pack " + Quote(folder.File("in")) + " " + Quote(patch), &output), 0) << output;
  EXPECT_NE(output.find("4 entries"), std::string::npos) << output;

  // The patch is a version-0x200 archive with names relative to the folder.
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  ASSERT_TRUE(GrfOpenFile(patch.c_str(), GRF_READONLY, &result, &a));
  EXPECT_EQ(GrfVersion(a), 0x200u);
  GrfClose(&a);
  CONTENTS contents;
  ASSERT_EQ(DescribeArchiveFile(patch, &contents), "");
  CONTENTS expected;
  // The expected names are lower-cased like those in the description, then sorted again, because
  // changing case can change the order.
  for (const auto& f : files) expected.emplace_back(Lower(f.first), f.second);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(contents, expected);

  // One line per entry in offset order: name, real, compressed, flags, offset.
  ASSERT_EQ(RunTool("grf list " + Quote(patch), &output), 0);
  ASSERT_TRUE(GrfOpenFile(patch.c_str(), GRF_READONLY, &result, &a));
  std::string lines;
  // Builds the expected listing through the library itself, in the same offset order, so sizes and
  // offsets need not be fixed in the test.
  bool walked = GrfForEachEntry(a, [](uint32_t, uint32_t, const GRFENTRY* e, void* c) {
    char line[512];
    wsprintfA(line, "%s\t%u\t%u\t%02X\t%u\r\n", e->name, e->realSize, e->compressedSize, e->flags,
              static_cast<unsigned>(e->offset));
    *static_cast<std::string*>(c) += line;
    return true;
  }, &lines, GRF_EACH_SORTED);
  ASSERT_TRUE(walked);
  GrfClose(&a);
  std::string normalized = output;
  // The captured output may have bare line feeds while the expected lines end in CR LF. Each
  // insertion moves the line feed one place on, so the search resumes two further: in "a\nb" the
  // feed at 1 becomes 2 and the search goes on at 3.
  if (normalized.find("\r\n") == std::string::npos) {
    for (size_t at = 0; (at = normalized.find('\n', at)) != std::string::npos; at += 2) normalized.insert(at, "\r");
  }
  EXPECT_EQ(normalized, lines);

  ASSERT_EQ(RunTool("grf extract " + Quote(patch) + " " + Quote(folder.File("out")), &output), 0) << output;
  for (const auto& f : files) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder.File(("out\\" + f.first).c_str()), &bytes)) << f.first;
    EXPECT_TRUE(bytes == f.second) << f.first;
  }
  // Named entries only, matched without regard to case; a missing name fails.
  ASSERT_EQ(RunTool("grf extract " + Quote(patch) + " " + Quote(folder.File("one")) + " A.TXT", &output), 0);
  EXPECT_TRUE(IsExistingFile(folder.File("one\\a.txt").c_str()));
  // Only the named entry may be written, so a file that the full extraction above did produce must
  // be absent here.
  EXPECT_FALSE(IsExistingFile(folder.File("one\\data\\empty.bin").c_str()));
  EXPECT_EQ(RunTool("grf extract " + Quote(patch) + " " + Quote(folder.File("two")) + " missing.txt", &output), 1);

  ASSERT_EQ(RunTool("grf verify " + Quote(patch), &output), 0) << output;
  EXPECT_NE(output.find("4 entries, 0 bad"), std::string::npos);
  // A missing command or argument gives 2, while a complete command on a file that does not exist
  // gives 1.
  EXPECT_EQ(RunTool("grf", &output), 2);
  EXPECT_EQ(RunTool("grf list", &output), 2);
  EXPECT_EQ(RunTool("grf list " + Quote(folder.File("nothing.grf")), &output), 1);
}

TEST(GrfTool, VerifyFindsDamagedEntriesAndReadsOldVersions) {
  CTestFolder folder("grf_tool_verify");
  std::vector<FIXTUREENTRY> entries(3);
  entries[0].name = "data\\x.gnd";
  entries[0].data = PatternBytes(30000, 1);
  entries[1].name = "data\\x.spr";
  entries[1].data = PatternBytes(50000, 2);
  entries[2].name = "data\\y.txt";
  entries[2].data = PatternBytes(20000, 3);
  std::string path = folder.File("old.grf");
  std::string bytes = BuildOldArchive(entries, 0x103);
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  std::string output;
  // Verifying means decoding every entry, so this run covers both encryption patterns of the old
  // format, and the next one the LZSS data of a trailer archive.
  EXPECT_EQ(RunTool("grf verify " + Quote(path), &output), 0) << output;
  ASSERT_TRUE(WriteWholeFile(folder.File("t.grf"), BuildTrailerArchive(entries)));
  EXPECT_EQ(RunTool("grf verify " + Quote(folder.File("t.grf")), &output), 0) << output;

  // Damage the data of the last entry.
  bytes[46 + ((ZlibCompress(entries[0].data).size() + 7) & ~7u) + ((ZlibCompress(entries[1].data).size() + 7) & ~7u) + 200] ^= 0x55;
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  EXPECT_EQ(RunTool("grf verify " + Quote(path), &output), 1) << output;
  EXPECT_NE(output.find("bad\tdata\\y.txt"), std::string::npos) << output;
  EXPECT_NE(output.find("3 entries, 1 bad"), std::string::npos) << output;
}

TEST(GrfTool, ExtractKeepsEveryFileBelowItsFolder) {
  CTestFolder folder("grf_tool_unsafe");
  const std::string path = folder.File("evil.gpf");
  // Each name but the last breaks a different rule: climbing out at the start or further in,
  // starting at the root or a drive, a device name, a folder ending in a dot, and a parent step
  // written with forward slashes.
  WriteArchive(path, {{"..\\escaped.txt", "x"}, {"data\\..\\..\\escaped2.txt", "x"}, {"\\rooted.txt", "x"},
                      {"C:\\drive.txt", "x"}, {"data\\con.txt", "x"}, {"data\\dots.\\x.txt", "x"},
                      {"data/../slash.txt", "x"}, {"data\\fine.txt", "fine"}});
  std::string output;
  // The exit code is 1 because names were skipped, yet the acceptable entry must still be
  // extracted.
  EXPECT_EQ(RunTool("grf extract " + Quote(path) + " " + Quote(folder.File("out\\deep")), &output), 1);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder.File("out\\deep\\data\\fine.txt"), &bytes)) << output;
  EXPECT_EQ(bytes, "fine");
  // The destination lies two levels below the test folder, so that a name which climbed out would
  // still land where the test can see it. For example, ..\escaped.txt would end up in out.
  for (const char* outside : {"out\\escaped.txt", "escaped2.txt", "out\\escaped2.txt", "out\\slash.txt"}) {
    EXPECT_FALSE(IsExistingFile(folder.File(outside).c_str())) << outside;
  }
  // Nothing else was written at all: one file in one folder.
  std::vector<std::string> written;
  // Folders still to be searched wait in a list, and each one found is added to it, which reaches
  // any depth without recursion. The entries . and .. must be left out, or the search would never
  // end.
  std::vector<std::string> folders = {folder.File("out")};
  while (!folders.empty()) {
    std::string dir = folders.back();
    folders.pop_back();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back(dir + "\\" + name);
      else written.push_back(dir + "\\" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], folder.File("out\\deep\\data\\fine.txt"));
  EXPECT_NE(output.find("skipped ..\\escaped.txt"), std::string::npos) << output;
}

TEST(GrfTool, MergeAppliesPatchesAndRefusesAnUpgradeUnlessAsked) {
  CTestFolder folder("grf_tool_merge");
  const std::string main = folder.File("main.grf"), p1 = folder.File("1.gpf"), p2 = folder.File("2.gpf");
  WriteArchive(main, {{"a.txt", "a"}, {"b.txt", "b"}});
  WriteArchive(p1, {{"b.txt", "b1"}, {"c.txt", "c1"}});
  WriteArchive(p2, {{"C.TXT", "c2"}});
  std::string output;
  // Patches apply in the order given: p1 brings c.txt with c1, then p2 replaces it through C.TXT,
  // leaving c2 under one name.
  ASSERT_EQ(RunTool("grf merge " + Quote(main) + " " + Quote(p1) + " " + Quote(p2), &output), 0) << output;
  CONTENTS contents;
  ASSERT_EQ(DescribeArchiveFile(main, &contents), "");
  EXPECT_EQ(contents, (CONTENTS{{"a.txt", "a"}, {"b.txt", "b1"}, {"c.txt", "c2"}}));

  std::vector<FIXTUREENTRY> entries(1);
  entries[0].name = "old.txt";
  entries[0].data = "old";
  const std::string old = folder.File("old.grf");
  ASSERT_TRUE(WriteWholeFile(old, BuildOldArchive(entries, 0x102)));
  // The refused merge must leave old.grf usable, since the next command upgrades that same file
  // and expects old.txt to be still in it.
  EXPECT_EQ(RunTool("grf merge " + Quote(old) + " " + Quote(p1), &output), 1);
  EXPECT_NE(output.find("A0000008"), std::string::npos) << output;
  ASSERT_EQ(RunTool("grf merge --upgrade " + Quote(old) + " " + Quote(p1), &output), 0) << output;
  ASSERT_EQ(DescribeArchiveFile(old, &contents), "");
  EXPECT_EQ(contents, (CONTENTS{{"b.txt", "b1"}, {"c.txt", "c1"}, {"old.txt", "old"}}));
}

// Runs the tool with its standard output and error on the given handle; the seconds
// it took, or a negative number on failure.
double TimedRunTo(const std::string& arguments, HANDLE out) {
  std::string line = Tool() + " " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  // The child uses these handles only if they are inheritable and CreateProcessA is told to
  // inherit, so callers must create them with bInheritHandle set, and the fifth argument below is
  // TRUE.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION info = {};
  LARGE_INTEGER start, end, frequency;
  QueryPerformanceFrequency(&frequency);
  // The clock starts before the process is created, so the figure includes start-up as well as
  // output.
  QueryPerformanceCounter(&start);
  // The command line is passed as a writable buffer, as the parameter's type requires.
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return -1;
  CloseHandle(info.hThread);
  DWORD code = 1;
  const bool ended = WaitExitCode(info.hProcess, 120000, &code);
  CloseHandle(info.hProcess);
  QueryPerformanceCounter(&end);
  // A run that timed out or ended with an error has no meaningful time, so it returns -1, which
  // the caller's check for a value above 0 rejects.
  if (!ended || code != 0) return -1;
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A character device (NUL here; a console or terminal alike) is where the C runtime
// leaves output unbuffered: the tool must write it as fast as a file.
TEST(GrfTool, OutputToACharacterDeviceTakesNoLongerThanToAFile) {
  CTestFolder folder("grf_tool_output");
  const std::string archive = folder.File("many.gpf");
  std::map<std::string, std::string> entries;
  for (int i = 0; i < 4000; ++i) entries["data\\texture\\some folder\\entry" + std::to_string(i) + ".bmp"] = "x";
  WriteArchive(archive, entries);
  // The third member makes the handles inheritable; without it the tool could not write to them.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE device = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Makes sure that NUL really counts as a character device here, as otherwise the comparison
  // would say nothing about unbuffered output.
  ASSERT_EQ(GetFileType(device), static_cast<DWORD>(FILE_TYPE_CHAR));
  HANDLE file = CreateFileA(folder.File("list.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The best of two runs each: the figure compared is the program's, not the machine's.
  double toFile = 1e9, toDevice = 1e9;
  for (int round = 0; round < 2; ++round) {
    // The tool writes through the inherited handle and moves its file position. Going back to the
    // start lets the second round overwrite the first, so the file ends up with one listing of
    // 4000 lines and not two.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    double f = TimedRunTo("grf list " + Quote(archive), file);
    double d = TimedRunTo("grf list " + Quote(archive), device);
    ASSERT_GT(f, 0);
    ASSERT_GT(d, 0);
    toFile = std::min(toFile, f);
    toDevice = std::min(toDevice, d);
  }
  CloseHandle(device);
  CloseHandle(file);
  std::string listed;
  ASSERT_TRUE(ReadWholeFile(folder.File("list.txt"), &listed));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 4000);
  printf("4000 lines: %.3f s to a file, %.3f s to NUL\n", toFile, toDevice);
  // The fixed 0.05 s keeps very short runs from failing on noise: with 0.2 s to a file, the device
  // may take up to 0.35 s.
  EXPECT_LT(toDevice, 1.5 * toFile + 0.05) << toDevice << " s against " << toFile << " s";
}

// Extracting over files already there replaces them, hidden ones included (which
// refuse to be created anew without their attribute).
TEST(GrfTool, ExtractReplacesFilesAlreadyThere) {
  CTestFolder folder("grf_tool_again");
  const std::string patch = folder.File("p.gpf");
  WriteArchive(patch, {{"data\\a.txt", "new a"}, {"data\\hidden.txt", "new hidden"}});
  CreateDirectoryA(folder.File("out").c_str(), nullptr);
  CreateDirectoryA(folder.File("out\\data").c_str(), nullptr);
  // The old text is longer than the new, so a file overwritten without being cut to length would
  // show leftover characters at its end.
  ASSERT_TRUE(WriteWholeFile(folder.File("out\\data\\a.txt"), "old a, longer than the new one"));
  ASSERT_TRUE(WriteWholeFile(folder.File("out\\data\\hidden.txt"), "old hidden"));
  ASSERT_TRUE(SetFileAttributesA(folder.File("out\\data\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  std::string output;
  ASSERT_EQ(RunTool("grf extract " + Quote(patch) + " " + Quote(folder.File("out")), &output), 0) << output;
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder.File("out\\data\\a.txt"), &bytes));
  EXPECT_EQ(bytes, "new a");
  ASSERT_TRUE(ReadWholeFile(folder.File("out\\data\\hidden.txt"), &bytes));
  EXPECT_EQ(bytes, "new hidden");
}

TEST(GrfTool, MergeOfADamagedPatchNamesItAndLeavesTheArchive) {
  CTestFolder folder("grf_tool_damaged");
  const std::string main = folder.File("main.grf"), bad = folder.File("bad.gpf");
  WriteArchive(main, {{"data\\items.txt", "good items"}});
  // The changed byte lies in the entry's compressed data, behind the 46-byte header. The table
  // stays readable, so verify can still count the entry and report it as bad, and merge fails on
  // the entry and not on opening the patch.
  std::string damaged = BuildModernArchive({FIXTUREENTRY{"data\\items.txt", PatternBytes(12000, 4)}}, 0x200);
  damaged[46 + 200] ^= 0x04;
  ASSERT_TRUE(WriteWholeFile(bad, damaged));
  std::string output;
  EXPECT_EQ(RunTool("grf verify " + Quote(bad), &output), 1);
  EXPECT_NE(output.find("1 entries, 1 bad"), std::string::npos) << output;
  std::string before, after;
  ASSERT_TRUE(ReadWholeFile(main, &before));
  EXPECT_EQ(RunTool("grf merge " + Quote(main) + " " + Quote(bad), &output), 1);
  EXPECT_NE(output.find("cannot merge " + bad + ": damaged table or entry (A0000002)"), std::string::npos) << output;
  ASSERT_TRUE(ReadWholeFile(main, &after));
  EXPECT_TRUE(after == before);
}

// A merge that fills the game's disk fails as a failed write (not as a failed new
// archive), names the archive, and leaves it as it was. The disk is a small file
// system the run mounts (see tests/scripts/small_volume.sh).
TEST(GrfTool, AMergeThatFillsTheDiskIsAWriteFailureAndLeavesTheArchive) {
  const std::string state = BinaryPath("test-servers\\grf-small"), volume = state + "\\mnt";
  std::string reason;
  // A reason file means the small volume is not available, and its text becomes the skip message.
  if (ReadWholeFile(state + "\\reason", &reason)) GTEST_SKIP() << reason;
  CTestFolder folder("grf_tool_full");
  const std::string main = volume + "\\main.grf", patch = folder.File("big.gpf");
  WriteArchive(main, {{"data\\keep.txt", PatternBytes(50000, 1)}});
  std::map<std::string, std::string> big;
  // Twelve entries of 1 MiB each make the patch larger than the volume can take in. The patch
  // itself is kept in the ordinary test folder, so only the main archive runs out of space.
  for (int i = 0; i < 12; ++i) big["data\\big" + std::to_string(i) + ".bin"] = PatternBytes(1 << 20, 10 + i);
  WriteArchive(patch, big);
  std::string before, after, output;
  ASSERT_TRUE(ReadWholeFile(main, &before));
  EXPECT_EQ(RunTool("grf merge " + Quote(main) + " " + Quote(patch), &output), 1);
  EXPECT_NE(output.find("cannot update " + main + ": reading or writing the file failed (A0000003)"), std::string::npos)
      << output;
  ASSERT_TRUE(ReadWholeFile(main, &after));
  EXPECT_TRUE(after == before);
  // The volume is not part of the test folder, so the archive is deleted by hand to leave its
  // space free for the next run.
  DeleteFileA(main.c_str());
}

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A size that cannot be read counts as 0, which the kill loop below takes as not yet grown.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The tool merges a patch of many entries into a large archive; it is killed at many
// moments, most of them once its flush is done and the commit writes the table.
TEST(GrfTool, KilledDuringALargeCommitLeavesTheOldOrTheNewArchive) {
  CTestFolder folder("grf_tool_kill");
  const std::string base = folder.File("base.grf"), patch = folder.File("p.gpf"), main = folder.File("main.grf");
  std::map<std::string, std::string> oldEntries, patchEntries;
  for (int i = 0; i < 20000; ++i) {
    // Contents depend on the index, and old and new entries use different seeds, so an entry with
    // the wrong version's data is noticed even when its name is right.
    char name[64];
    wsprintfA(name, "data\\dir%02d\\file%05d.txt", i % 50, i);
    oldEntries[name] = PatternBytes(60 + i % 200, i);
  }
  for (int i = 0; i < 4; ++i) oldEntries["data\\big" + std::to_string(i) + ".bin"] = PatternBytes(2000000, 900 + i);
  for (int i = 0; i < 20000; i += 2) {
    char name[64];
    // The upper-case names replace every second small entry without adding one. With 5000 new
    // names on top, the archive goes from 20004 entries to 25004.
    wsprintfA(name, "DATA\\DIR%02d\\FILE%05d.TXT", i % 50, i);
    patchEntries[name] = PatternBytes(80 + i % 150, 50000 + i);
  }
  for (int i = 0; i < 5000; ++i) patchEntries["data\\new\\n" + std::to_string(i) + ".txt"] = PatternBytes(100, 70000 + i);
  WriteArchive(base, oldEntries);
  WriteArchive(patch, patchEntries);
  // Maps keyed by lower-case name merge each replaced entry into its old one and are already
  // sorted, so both lists compare directly with DescribeArchiveFile's output.
  std::map<std::string, std::string> lowerOld, lowerNew;
  for (const auto& e : oldEntries) lowerOld[Lower(e.first)] = e.second;
  lowerNew = lowerOld;
  for (const auto& e : patchEntries) lowerNew[Lower(e.first)] = e.second;
  const CONTENTS oldList(lowerOld.begin(), lowerOld.end()), newList(lowerNew.begin(), lowerNew.end());

  // The flush appends every patch entry at the end: once the file has grown by that
  // much, the commit is under way.
  uint64_t flushBytes = 0;
  GRFARCHIVE* p = nullptr;
  RESULT result = 0;
  ASSERT_TRUE(GrfOpenFile(patch.c_str(), GRF_READONLY, &result, &p));
  ASSERT_TRUE(GrfForEachEntry(p, [](uint32_t, uint32_t, const GRFENTRY* e, void* c) {
    *static_cast<uint64_t*>(c) += e->alignedSize;
    return true;
  }, &flushBytes, 0));
  GrfClose(&p);
  const uint64_t baseSize = FileSize(base);

  const std::string command = Tool() + " grf merge " + Quote(main) + " " + Quote(patch);
  // How long a whole run takes, for the rounds that kill at fixed moments.
  ASSERT_TRUE(CopyFileA(base.c_str(), main.c_str(), FALSE));
  DWORD started = GetTickCount();
  std::string output;
  ASSERT_EQ(RunProcess(command, nullptr, 120000, &output), 0) << output;
  const DWORD duration = GetTickCount() - started;
  int sawOld = 0, sawNew = 0;
  // Extra waits in milliseconds after growth is seen, one for each of the first twelve rounds.
  // They spread the kills over the commit, from its very start to possibly after its end.
  const DWORD delays[] = {0, 0, 1, 2, 3, 5, 8, 12, 20, 30, 50, 80};
  for (int round = 0; round < 16; ++round) {
    // Every round starts again from the untouched base, so one kill cannot influence the next.
    ASSERT_TRUE(CopyFileA(base.c_str(), main.c_str(), FALSE));
    HANDLE process = nullptr;
    DWORD id = 0;
    ASSERT_TRUE(StartProcess(command, nullptr, &process, &id));
    const bool duringCommit = round < 12;
    DWORD start = GetTickCount();
    // Also ends when the tool finishes by itself or after 60 seconds. Rounds 12 to 15 stop at one
    // to four fifths of the measured duration: a 1000 ms run is killed at about 200, 400, 600 and
    // 800 ms.
    while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && GetTickCount() - start < 60000) {
      // The first rounds wait for the commit, the others kill at a fixed time.
      if (duringCommit ? FileSize(main) >= baseSize + flushBytes : GetTickCount() - start >= duration * (round - 11) / 5)
        break;
      // Gives up the rest of the time slice without a fixed wait, so the growth is seen as early
      // as possible.
      Sleep(0);
    }
    if (duringCommit) Sleep(delays[round]);
    TerminateProcess(process, 9);
    // TerminateProcess returns before the process is gone. Waiting makes sure its handles on
    // main.grf are closed before the archive is read and copied over.
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    CONTENTS contents;
    std::string problem = DescribeArchiveFile(main, &contents);
    ASSERT_EQ(problem, "") << "round " << round;
    // The whole list is compared, so an archive that opens but mixes old and new entries fails the
    // round.
    bool isOld = contents == oldList, isNew = contents == newList;
    ASSERT_TRUE(isOld || isNew) << "round " << round << ": " << contents.size() << " entries";
    sawOld += isOld;
    sawNew += isNew;
  }
  printf("killed runs: %d left the old archive, %d the new one (a whole run takes %lu ms)\n", sawOld, sawNew,
         static_cast<unsigned long>(duration));
  // Only the old archive is required to appear. Whether a kill comes late enough to leave the new
  // one depends on the machine's speed, so that number is just printed.
  EXPECT_GT(sawOld, 0);
  // After a kill the archive still takes the update.
  ASSERT_EQ(RunProcess(command, nullptr, 120000, &output), 0) << output;
  CONTENTS contents;
  ASSERT_EQ(DescribeArchiveFile(main, &contents), "");
  EXPECT_TRUE(contents == newList);
}

}  // namespace
