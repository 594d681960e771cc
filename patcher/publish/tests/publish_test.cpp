// tovanel-tool publish as operators run it: three versions of a game folder (a GRF of
// a few hundred entries with double-byte names, plain files in subfolders) published
// release after release into a site nginx serves, then applied with tovanel-tool patch
// to a copy of the oldest; the result must be the newest, file for file and entry for
// entry, and repair must find it intact. Bad input must leave the site as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/repair/tests/repair_fixture.h"
#include "patcher/tests/test_servers.h"
#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

// A folder or an archive as a map from name to content. In a folder's snapshot the content "<dir>"
// marks a folder.
typedef std::map<std::string, std::string> FILES;

// Turns the "/" of a snapshot's names into the "\" of a path on disk.
std::string Windows(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Reads the first four bytes as a little-endian number: 07 00 00 00 gives 7. A missing or short
// file gives 0xFFFFFFFF, which no test expects as a state. The casts to uint8_t keep bytes from
// 0x80 up from being extended with their sign.
uint32_t ReadState(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes) || bytes.size() < 4) return 0xFFFFFFFF;
  return static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 | static_cast<uint8_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
}

// A double-byte name as the client's code page writes it (CP949 bytes).
std::string KoreanName(size_t i) { return "data\\\xC5\xD8\xBD\xBA\xC3\xC4\\" + std::to_string(i) + "\xB0\xA1.spr"; }

// Makes content that depends on the seed and length alone: the seed is hashed into x, and x is
// then stepped for each piece. Every run thus builds the same versions, and a new seed is enough
// to make an entry count as changed.
std::string Content(const std::string& seed, size_t length) {
  std::string out;
  uint32_t x = 2166136261u;
  for (char c : seed) x = (x ^ static_cast<uint8_t>(c)) * 16777619u;
  while (out.size() < length) {
    x = x * 1103515245u + 12345u;
    // About a quarter of the steps add a short row of text and the rest a single byte, which mixes
    // repetitive with irregular content.
    out += (x >> 16) % 4 == 0 ? "row " + std::to_string(x % 89) + "\n" : std::string(1, static_cast<char>(x >> 24));
  }
  // The last row may run past the wanted length, so the rest is cut off.
  out.resize(length);
  return out;
}

// Replaces in place and appends only new names, so the positions of the other entries hold.
// MakeVersions relies on that when it picks entries by index.
void SetEntry(REFERENCE* r, const std::string& name, const std::string& content) {
  for (auto& e : r->grf.entries)
    if (e.first == name) {
      e.second = content;
      return;
    }
  r->grf.entries.push_back({name, content});
}

// Later entries move down by one, so an index taken before the call may name another entry after
// it. A name that is not there changes nothing.
void RemoveEntry(REFERENCE* r, const std::string& name) {
  for (size_t i = 0; i < r->grf.entries.size(); ++i)
    if (r->grf.entries[i].first == name) r->grf.entries.erase(r->grf.entries.begin() + static_cast<long>(i));
}

// OLD: the repair fixture's installation and a few more files. MID and NEW: files and
// entries changed, added and removed, in the top folder and in subfolders.
void MakeVersions(REFERENCE* old, REFERENCE* mid, REFERENCE* last) {
  *old = MakeReference(300, 2000);
  old->files["old.txt"] = "removed by the first release\n";
  old->files["gone/x.txt"] = "the folder goes in the second release\n";
  old->files["gone/deeper/y.txt"] = "and this with it\n";
  // The state is the number of the last list entry applied: a copy of OLD starts at 0 and must end
  // at the last number of the list.
  old->state = 0;
  *mid = *old;
  mid->files["readme.txt"] = "Read me first, version 2.\r\n";
  mid->files["data/sub/a.bin"] = Content("a2", 65000);
  mid->files["news.txt"] = "added to the top folder\n";
  mid->files["data/new/c.txt"] = Content("c", 4000);
  mid->files.erase("old.txt");
  // Changes entries 0, 7, 14 and so on up to 63, the 10 changed entries that the first release
  // must report.
  for (size_t i = 0; i < 10; ++i) mid->grf.entries[i * 7].second = Content("mid" + std::to_string(i), 1500 + i);
  // Odd numbers get a double-byte name and even ones an ASCII name, ten of each, so both kinds
  // pass through the patch.
  for (size_t i = 0; i < 20; ++i) SetEntry(mid, i % 2 ? KoreanName(i) : "data\\mid\\m" + std::to_string(i) + ".txt",
                                           Content("madd" + std::to_string(i), 900 + 13 * i));
  // The list shrinks with every removal, so counting i up takes every second entry: those that
  // stood at 200, 202 and so on up to 228.
  for (size_t i = 0; i < 15; ++i) RemoveEntry(mid, mid->grf.entries[200 + i].first);
  mid->state = 0;
  *last = *mid;
  // With both files gone their folders vanish too, which needs a ZIP marked "delete", as no list
  // entry can delete below the top folder.
  last->files.erase("gone/x.txt");
  last->files.erase("gone/deeper/y.txt");
  last->files.erase("bgm/02 theme.bin");
  last->files["bgm/01.bin"] = Content("bgm3", 21000);
  last->files["empty.txt"] = "no longer empty";
  // A file of the top folder that cannot go as it is, since the list does not hold its name; it
  // has to arrive through the ZIP.
  last->files["a top folder file whose name is too long for a patch list line.txt"] = "zipped\n";
  last->files["patch notes.txt"] = "a space in its name\n";
  // Changes entries 3, 14, 25 and so on up to 124. Entry 14 was changed by the first release as
  // well, so its second content must win.
  for (size_t i = 0; i < 12; ++i) last->grf.entries[i * 11 + 3].second = Content("new" + std::to_string(i), 2100);
  // Takes away entries the first release added: m0, m4 and m8 by their ASCII names, and numbers 3,
  // 7 and 11 by their double-byte names.
  for (size_t i = 0; i < 6; ++i) RemoveEntry(last, i % 2 ? KoreanName(i * 2 + 1) : "data\\mid\\m" + std::to_string(i * 2) + ".txt");
  for (size_t i = 0; i < 10; ++i) SetEntry(last, KoreanName(100 + i), Content("nadd" + std::to_string(i), 700));
  // An entry that came with OLD and that neither release had changed.
  RemoveEntry(last, last->grf.entries[30].first);
  last->state = 0;
}

// The text in extra must be whole lines ending in "\r\n". It stands before the second section
// header, so its settings belong to [Loriat]. The manifest lies among the patches, while the files
// for a repair come from "/<name>/ref/".
std::string ConfigText(const std::string& name, const std::string& extra = "") {
  const std::string host = TestServerHost(TestServer::Http);
  return "[Loriat]\r\nConfigIsReady=1\r\nRepairSite=" + host + "\r\nRepairProt=http\r\nRepairManifest=/" + name +
         "/site/manifest.gz\r\nRepairPath=/" + name + "/ref/\r\n" + extra +
         "[Loriat.Patchers.main]\r\nInfFile=state.inf\r\nPakFile=data.grf\r\nWebList=plist.txt\r\nWebListVer=1\r\n"
         "WebPath=/" + name + "/site/\r\nWebSite=" + host + "\r\nWebProt=http\r\n";
}

int Tool(const std::string& arguments, std::string* output) { return RunRepairTool(arguments, output, 240000); }

// Leaves out the archive, which is compared entry by entry because patching need not give the same
// bytes, and the state, which differs from NEW's on purpose and is checked as a number.
FILES WithoutArchiveAndState(const std::string& folder) {
  FILES files = Snapshot(folder);
  files.erase("data.grf");
  files.erase("state.inf");
  files.erase("tovanel.parts");
  return files;
}

// Every folder named "<web>.publish-N" beside the web folder: none may stay.
std::vector<std::string> StagedBeside(const std::string& web) {
  std::vector<std::string> out;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((web + ".publish-*").c_str(), &found);
  // Nothing matched the pattern, which is what the tests hope for.
  if (find == INVALID_HANDLE_VALUE) return out;
  do out.push_back(found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  return out;
}

// Adds to the target and removes nothing from it, so a caller that needs an exact copy clears the
// folder first. The map is sorted and a folder's name is a prefix of the names below it, so each
// listed folder is made before its files.
void CopyTree(const std::string& from, const std::string& to) {
  CreateFolderPath(to.c_str());
  for (const auto& f : Snapshot(from)) {
    std::string path = to + "\\" + Windows(f.first);
    if (f.second == "<dir>") CreateFolderPath(path.c_str());
    else WriteWholeFile(path, f.second);
  }
}

// Builds the three installations once for the whole suite. The tests only read them and work on
// copies, and each test publishes into a site of its own name, so their order does not matter.
class Publish : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Patching and repairing download over HTTP, so nothing here can work without the server.
    ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "the nginx fixture did not run";
    work_ = new CTestFolder("publish");
    MakeVersions(&old_, &mid_, &new_);
    ASSERT_TRUE(WriteInstallation(Old(), old_));
    ASSERT_TRUE(WriteInstallation(Mid(), mid_));
    ASSERT_TRUE(WriteInstallation(New(), new_));
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  static std::string Old() { return work_->Path() + "\\old"; }
  static std::string Mid() { return work_->Path() + "\\mid"; }
  static std::string New() { return work_->Path() + "\\new"; }

  // A site below nginx's root: "/<name>/site/" the patches, "/<name>/ref/" NEW for
  // repairs; the configuration beside them.
  struct SITE {
    std::string root, web, config;
  };
  // Only names the web folder and writes the configuration; the web folder itself is left to the
  // publish command. The extra lines go into the configuration's first section.
  static SITE Site(const std::string& name, const std::string& extra = "") {
    SITE s;
    s.root = ServedFolder(name.c_str());
    s.web = s.root + "\\site";
    s.config = work_->Path() + "\\" + name + ".ini";
    WriteWholeFile(s.config, ConfigText(name, extra));
    return s;
  }
  // The text in more is appended directly, so it has to begin with a space.
  static int PublishInto(const SITE& s, const std::string& from, const std::string& to, const std::string& more,
                         std::string* output) {
    return Tool("publish " + Quoted(from) + " " + Quoted(to) + " " + Quoted(s.web) + " --config " + Quoted(s.config) +
                    more,
                output);
  }
  // A copy of OLD patched from the site: it must be NEW, and intact for a repair.
  static void ExpectPatchedToNew(const SITE& s, const std::string& game, uint32_t state) {
    // Starts from a fresh copy, so OLD itself stays unpatched for the other tests. A failed ASSERT
    // ends this function but not the test that called it.
    CopyTree(Old(), game);
    std::string output;
    ASSERT_EQ(Tool("patch " + Quoted(s.config) + " " + Quoted(game), &output), 0) << output;
    // Compared as a bool, so that a difference does not print the content of every file.
    EXPECT_TRUE(WithoutArchiveAndState(game) == WithoutArchiveAndState(New())) << "plain files differ from NEW";
    FILES got = ArchiveContents(game + "\\data.grf"), want = ArchiveContents(New() + "\\data.grf");
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "archive entries differ from NEW's";
    EXPECT_EQ(ReadState(game + "\\state.inf"), state);
    // NEW is put where repairs look only after the comparisons, so what was compared came from the
    // patches alone.
    CopyTree(New(), s.root + "\\ref");
    ASSERT_EQ(Tool("repair " + Quoted(s.config) + " " + Quoted(game), &output), 0) << output;
    // A repair that had to mend something could end with 0 as well; only this sentence shows that
    // it found nothing to do.
    EXPECT_NE(output.find("All files are intact."), std::string::npos) << output;
  }

  static CTestFolder* work_;
  static REFERENCE old_, mid_, new_;
};

// Static members need these definitions outside the class; SetUpTestSuite fills them.
CTestFolder* Publish::work_ = nullptr;
REFERENCE Publish::old_, Publish::mid_, Publish::new_;

// Covers the whole way with two releases: what the summary reports, what the list holds, and
// whether a copy of OLD that applies both becomes NEW.
TEST_F(Publish, TwoReleasesInARowPatchACopyOfOldToNew) {
  SITE s = Site("publish-two");
  std::string first, second;
  ASSERT_EQ(PublishInto(s, Old(), Mid(), "", &first), 0) << first;
  ASSERT_EQ(PublishInto(s, Mid(), New(), "", &second), 0) << second;
  // What was found, by kind, and what went where.
  EXPECT_NE(first.find("data.grf entries changed: 10 ("), std::string::npos) << first;
  // The counts follow from MakeVersions: 10 entries changed, 20 added and 15 removed, and
  // "old.txt" is the one removed file.
  EXPECT_NE(first.find("data.grf entries added: 20 ("), std::string::npos) << first;
  EXPECT_NE(first.find("data.grf entries removed: 15 ("), std::string::npos) << first;
  EXPECT_NE(first.find("files removed: 1 ("), std::string::npos) << first;
  EXPECT_NE(first.find("1 r1/data-delete.gpf delete"), std::string::npos) << first;
  EXPECT_NE(first.find("old.txt delete"), std::string::npos) << first;
  EXPECT_NE(first.find("r1/news.txt"), std::string::npos) << first;
  EXPECT_NE(first.find("r1/files.zip"), std::string::npos) << first;
  // The first release takes six numbers: the archive's deletions, its patch, "old.txt" to delete,
  // "files.zip", "news.txt" and "readme.txt". The second therefore starts at 7.
  EXPECT_NE(second.find("r7/delete.zip delete"), std::string::npos) << second;
  EXPECT_NE(second.find("files of the top folder go as they are"), std::string::npos) << second;
  std::string list;
  ASSERT_TRUE(ReadWholeFile(s.web + "\\plist.txt", &list));
  // The name must begin two characters after the place where "1 " begins, so the archive's
  // deletions directly follow the number 1.
  EXPECT_EQ(list.find("r1/data-delete.gpf delete\n"), list.find("1 ") + 2) << list;
  EXPECT_EQ(StagedBeside(s.web).size(), 0u);
  // The second release's numbers follow the first's; the state is its last.
  size_t entries = 0;
  // Each entry ends with a line feed and the numbers run from 1 without gaps, so the count of
  // lines is also the last number and the state to expect.
  for (char c : list) entries += c == '\n';
  ExpectPatchedToNew(s, work_->Path() + "\\game-two", static_cast<uint32_t>(entries));
}

// Goes from OLD to NEW in a single release, with the public key in the configuration, so patching
// has to accept the signatures that publishing made.
TEST_F(Publish, SignedReleaseIsAcceptedByALauncherWithTheKey) {
  std::string key = work_->Path() + "\\operator.pem", output;
  // Removes a key that an earlier run may have left at this path.
  DeleteFileA(key.c_str());
  ASSERT_EQ(Tool("keygen " + Quoted(key), &output), 0) << output;
  size_t at = output.find("PatchSignatureKey=");
  ASSERT_NE(at, std::string::npos) << output;
  // Takes the line as keygen printed it, without its line feed; Site puts it into the section that
  // ConfigText opens first.
  std::string line = output.substr(at, output.find('\n', at) - at);
  SITE s = Site("publish-signed", line + "\r\n");
  ASSERT_EQ(PublishInto(s, Old(), New(), " --key " + Quoted(key), &output), 0) << output;
  EXPECT_NE(output.find("plist.txt.sha256"), std::string::npos) << output;
  // The list's sums, their signature and the manifest's signature must all lie beside the list.
  for (const char* name : {"plist.txt.sha256", "plist.txt.sha256.sig", "manifest.gz.sig"})
    EXPECT_NE(GetFileAttributesA((s.web + "\\" + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
  std::string list;
  ASSERT_TRUE(ReadWholeFile(s.web + "\\plist.txt", &list));
  size_t entries = 0;
  for (char c : list) entries += c == '\n';
  ExpectPatchedToNew(s, work_->Path() + "\\game-signed", static_cast<uint32_t>(entries));
}

TEST_F(Publish, DryRunPrintsTheSummaryAndWritesNothing) {
  SITE s = Site("publish-dry");
  std::string output;
  // A real release comes first, so that the dry run has a list to continue and files it could have
  // changed.
  ASSERT_EQ(PublishInto(s, Old(), Mid(), "", &output), 0) << output;
  FILES before = Snapshot(s.web);
  std::string dry, real;
  ASSERT_EQ(PublishInto(s, Mid(), New(), " --dry-run", &dry), 0) << dry;
  // The snapshot compares names and contents, so a changed byte in any file of the site would
  // show.
  EXPECT_TRUE(Snapshot(s.web) == before);
  EXPECT_EQ(StagedBeside(s.web).size(), 0u);
  EXPECT_NE(dry.find("dry run: nothing was written"), std::string::npos) << dry;
  ASSERT_EQ(PublishInto(s, Mid(), New(), "", &real), 0) << real;
  // The same summary up to what was written.
  ASSERT_NE(dry.find("release r7:"), std::string::npos) << dry;
  // Both outputs are cut where they begin to differ by design, at "dry run:" and at "written:";
  // everything before must match to the letter.
  EXPECT_EQ(dry.substr(0, dry.find("dry run:")), real.substr(0, real.find("written:")));
  // A list of WebListVer 0 cannot delete: the summary gives that as the reason, also
  // when only plain files were removed.
  SITE flat = Site("publish-dry-flat");
  // Two folders without an archive: "gone.txt" is removed, and "kept.txt" changes so that there is
  // still something to publish.
  std::string from = work_->Path() + "\\flat-old", to = work_->Path() + "\\flat-new";
  ASSERT_TRUE(CreateDirectoryA(from.c_str(), nullptr) && CreateDirectoryA(to.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(from + "\\gone.txt", "gone") && WriteWholeFile(from + "\\kept.txt", "old"));
  ASSERT_TRUE(WriteWholeFile(to + "\\kept.txt", "new"));
  std::string plain;
  // Runs without a configuration: the version of the list comes from --list-version instead.
  ASSERT_EQ(Tool("publish " + Quoted(from) + " " + Quoted(to) + " " + Quoted(flat.web) + " --dry-run --list-version 0",
                 &plain),
            0)
      << plain;
  EXPECT_NE(plain.find("stay with players: a list of WebListVer 0 cannot mark an entry \"delete\""), std::string::npos)
      << plain;
}

// One kind of bad input. The prepare function may damage the web folder, point from or to at other
// folders, or add arguments in more; the tool must then print the expected text.
struct BADINPUT {
  const char* name;
  std::function<void(const std::string& web, std::string* from, std::string* to, std::string* more)> prepare;
  const char* expected;  // in the tool's output
};

// Each case starts from the same published site, spoils one thing and runs the tool, which must
// end with 1, name the reason and leave both the site and the space beside it alone. The lambdas
// capture nothing, as they need only the fixture's static members.
TEST_F(Publish, BadInputIsAClearErrorAndLeavesTheSiteAsItWas) {
  auto damagedGrf = [](const std::string&, std::string*, std::string* to, std::string*) {
    std::string copy = work_->Path() + "\\bad-grf";
    RemoveTree(copy);
    CopyTree(New(), copy);
    std::string bytes;
    ReadWholeFile(copy + "\\data.grf", &bytes);
    // Drops the last 100 bytes, so the archive begins as it should but is incomplete.
    WriteWholeFile(copy + "\\data.grf", bytes.substr(0, bytes.size() - 100));
    *to = copy;
  };
  auto longEntry = [](const std::string&, std::string*, std::string* to, std::string*) {
    std::string copy = work_->Path() + "\\long-entry";
    RemoveTree(copy);
    REFERENCE r = new_;
    // The name has 5 + 260 + 4 = 269 bytes, beyond the 251 that the plan allows.
    SetEntry(&r, "data\\" + std::string(260, 'n') + ".txt", "too long for the launcher's archive");
    WriteInstallation(copy, r);
    *to = copy;
  };
  const BADINPUT cases[] = {
      {"the same folder twice", [](const std::string&, std::string* from, std::string* to, std::string*) { *to = *from; },
       "nothing to publish: OLD and NEW are the same folder"},
      {"two folders alike",
       [](const std::string&, std::string* from, std::string*, std::string*) {
         *from = work_->Path() + "\\alike";
         // A second copy of NEW becomes OLD: the folders differ by path but hold the same content,
         // so this reaches the comparison and not the check for one folder given twice.
         RemoveTree(*from);
         CopyTree(New(), *from);
       },
       "nothing to publish: NEW holds the same files and archive entries as OLD"},
      {"a GRF that cannot be read", damagedGrf, "NEW's data.grf is not a GRF archive that can be read"},
      {"an entry name longer than the archive takes", longEntry, "longer than the launcher's archive takes"},
      {"a list name with a character the sums refuse",
       [](const std::string&, std::string*, std::string*, std::string* more) { *more = " --list-version 1 --list plist%.txt"; },
       "not a name below the web folder that a URL carries"},
      {"a damaged list",
       [](const std::string& web, std::string*, std::string*, std::string*) {
         std::string list;
         ReadWholeFile(web + "\\plist.txt", &list);
         // The number 7 would be the right one after the six of the first release; the line is
         // refused for the tab between number and name.
         WriteWholeFile(web + "\\plist.txt", list + "7\tr7/tab.gpf\n");
       },
       "is damaged: line"},
      {"the release folder exists already",
       [](const std::string& web, std::string*, std::string*, std::string*) {
         // The list ends at 6, so the next release would need the folder "r7", which already holds
         // a file that no entry names.
         CreateFolderPath((web + "\\r7").c_str());
         WriteWholeFile(web + "\\r7\\left over.txt", "x");
       },
       "r7 exists, but the list names nothing from 7 on"},
      {"a signed site without --key",
       [](const std::string& web, std::string*, std::string*, std::string*) {
         // An empty file is enough here: that the sums exist is what marks the site as signed.
         WriteWholeFile(web + "\\plist.txt.sha256", "");
       },
       "the site is signed, so the release needs --key"},
  };
  // The first release is published once, and its snapshot is what every case is restored from.
  SITE s = Site("publish-bad");
  std::string output;
  ASSERT_EQ(PublishInto(s, Old(), Mid(), "", &output), 0) << output;
  const FILES published = Snapshot(s.web);
  for (const BADINPUT& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have spoiled the folder, so it is emptied and filled again from the
    // snapshot.
    RemoveTree(s.web);
    CreateFolderPath(s.web.c_str());
    for (const auto& f : published) {
      std::string path = s.web + "\\" + Windows(f.first);
      if (f.second == "<dir>") CreateFolderPath(path.c_str());
      else WriteWholeFile(path, f.second);
    }
    std::string from = Mid(), to = New(), more;
    c.prepare(s.web, &from, &to, &more);
    // Taken after prepare, so the damage done on purpose belongs to the state that must not
    // change.
    FILES before = Snapshot(s.web);
    // A case that brings its own --list-version runs without the configuration; the others read
    // the list's name and version from it.
    std::string arguments = "publish " + Quoted(from) + " " + Quoted(to) + " " + Quoted(s.web) +
                            (more.find("--list-version") != std::string::npos ? "" : " --config " + Quoted(s.config)) +
                            more;
    // Exactly 1 is expected, so a crash or another exit code fails the case too.
    EXPECT_EQ(Tool(arguments, &output), 1) << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    EXPECT_TRUE(Snapshot(s.web) == before) << "the web folder changed";
    EXPECT_EQ(StagedBeside(s.web).size(), 0u);
  }
}

}  // namespace
