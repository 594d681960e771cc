// Verify and repair against a reference installation served by nginx: the operator
// tool's commands as processes, the engine in-process for the bad inputs, a server
// without ranges, a cancel, and processes killed in the middle of a repair.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/repair/range_fetch.h"
#include "patcher/repair/repair_run.h"
#include "patcher/repair/tests/repair_fixture.h"
#include "patcher/tests/test_servers.h"
#include "patcher/transfer.h"
#include "support/file_stream.h"
#include "tests/helpers/gzip_bytes.h"
#include "tests/helpers/test_env.h"

namespace {

// Damages a test installation in known ways, runs verify or repair against a reference served over
// HTTP, and compares files, archive entries and state number with that reference. Tests that need
// an installation call Prepare first: it serves the reference, writes the installation and its
// configuration, and fills the members that Arguments and RunEngine read. A run is either a
// process started by RunRepairTool or a call of RunEngine on the test's own thread, which gives
// access to the report, the events and the cancel handle. What was fetched is read from the
// server's log, starting at a position noted before the run.
typedef std::map<std::string, std::string> FILES;

std::string Gunzip(const std::string& data) {
  z_stream z = {};
  // 15 is the largest window, and adding 32 lets zlib tell a gzip header from a zlib one by
  // itself.
  inflateInit2(&z, 15 + 32);
  std::string out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  // The loop ends at the end of the stream, and just as well on damaged or used-up input; the
  // caller gets what was decoded until then, with no sign of the failure.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof(buffer);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// Puts the number together from the lowest byte up: 2A 00 00 00 gives 42. A file that is missing
// or shorter than four bytes gives 0xFFFFFFFF. The casts to uint8_t keep bytes from 0x80 on from
// being extended with their sign, and the top byte is made unsigned before it is shifted into the
// highest bit.
uint32_t ReadState(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes) || bytes.size() < 4) return 0xFFFFFFFF;
  return static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 | static_cast<uint8_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
}

// The counterpart of ReadState: 7 is written as 07 00 00 00. The string is built with its length,
// since it would otherwise end at the first zero byte.
void WriteState(const std::string& path, uint32_t value) {
  char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                   static_cast<char>(value >> 24)};
  WriteWholeFile(path, std::string(bytes, 4));
}

// Turns the list in writing order into a map by name, so that comparing with ArchiveContents does
// not depend on where the entries lie in the archive.
FILES ReferenceEntries(const REFERENCE& r) {
  FILES out;
  for (const auto& e : r.grf.entries) out[e.first] = e.second;
  return out;
}

// Plain files as they must be, the archive by its entries, the state by its number.
void ExpectEqualsReference(const std::string& game, const REFERENCE& r) {
  FILES snapshot = Snapshot(game);
  // A repaired archive may hold the same entries at other offsets, so its bytes are not compared
  // here; its entries are read and compared below.
  snapshot.erase("data.grf");
  snapshot.erase("state.inf");
  EXPECT_TRUE(snapshot == ExpectedSnapshot(r)) << "plain files differ from the reference";
  // This only helps to find the file that differs. Indexing adds an empty item for a missing file,
  // so it must come after the comparison of the whole map.
  for (const auto& f : r.files) EXPECT_EQ(snapshot[f.first].size(), f.second.size()) << f.first;
  FILES entries = ArchiveContents(game + "\\data.grf");
  EXPECT_EQ(entries.size(), r.grf.entries.size());
  EXPECT_TRUE(entries == ReferenceEntries(r)) << "archive entries differ from the reference";
  EXPECT_EQ(ReadState(game + "\\state.inf"), r.state);
}

struct LOCALENTRY {
  uint64_t offset;
  uint32_t compressed, aligned;
};

// Looks up where an entry is stored. All fields are zero when the archive does not open or the
// name is not in it; offset 0 is then the start of the archive and not an entry. The values are
// copied before GrfClose because the entry belongs to the archive.
LOCALENTRY LocalEntry(const std::string& archive, const std::string& name) {
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  LOCALENTRY out = {};
  if (!GrfOpenFile(archive.c_str(), GRF_READONLY, &result, &a)) return out;
  if (const GRFENTRY* e = GrfFindEntry(a, name.c_str())) out = {e->offset, e->compressedSize, e->alignedSize};
  GrfClose(&a);
  return out;
}

// XOR with 0x5A changes every byte it touches, whatever its value, and a second call would restore
// it. The range must lie inside the file; it is not checked here.
void FlipBytes(const std::string& path, uint64_t offset, size_t count) {
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  for (size_t i = 0; i < count; ++i) bytes[static_cast<size_t>(offset) + i] ^= 0x5A;
  ASSERT_TRUE(WriteWholeFile(path, bytes));
}

// Goes through the normal update path, so the archive stays valid and merely lacks the entry,
// unlike the damage FlipBytes does.
void RemoveEntry(const std::string& path, const std::string& name) {
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  ASSERT_TRUE(GrfOpenFile(path.c_str(), GRF_REUSESPACE, &result, &a));
  ASSERT_TRUE(GrfDeleteEntry(a, name.c_str()));
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);
}

// The requests of nginx's access log from a byte position on: (path, status, bytes).
struct REQUEST {
  std::string path;
  int status;
  uint64_t bytes;
};

// Reads the log from a position that LogSize gave before the run, which keeps earlier requests
// out; the prefix keeps out those for other folders. Paths stay as they were sent, so a space
// still shows as %20. Lines that are not a GET or do not parse are passed over.
std::vector<REQUEST> RequestsSince(uint64_t position, const std::string& prefix) {
  std::string log;
  ReadWholeFile(NginxAccessLog(), &log);
  std::vector<REQUEST> out;
  size_t at = static_cast<size_t>(position);
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    size_t get = line.find("\"GET ");
    if (get == std::string::npos) continue;
    size_t pathEnd = line.find(' ', get + 5);
    REQUEST r;
    // The five characters skipped are the quote, GET and the space. From "GET /a/m.gz HTTP/1.1"
    // 200 512 this takes /a/m.gz.
    r.path = line.substr(get + 5, pathEnd - get - 5);
    if (r.path.compare(0, prefix.size(), prefix) != 0) continue;
    // The next quote closes the request; status and byte count follow it.
    size_t quote = line.find('"', pathEnd);
    if (sscanf(line.c_str() + quote + 1, " %d %llu", &r.status, reinterpret_cast<unsigned long long*>(&r.bytes)) != 2) continue;
    out.push_back(r);
  }
  return out;
}

uint64_t LogSize() {
  std::string log;
  ReadWholeFile(NginxAccessLog(), &log);
  return log.size();
}

// GoogleTest makes a new object for each test, so each has its own game and temporary folder. The
// served reference is found by the name given to Prepare, so tests use different names to keep
// their references apart.
class RepairRun : public ::testing::Test {
 protected:
  void Prepare(const char* name, const REFERENCE& reference) {
    name_ = name;
    reference_ = reference;
    std::string output;
    served_ = ServeReference(name, reference_, &output);
    ASSERT_FALSE(served_.empty()) << output;
    ASSERT_TRUE(WriteInstallation(game_.Path(), reference_));
    // The configuration lies beside the game folder and not in it; otherwise each Snapshot would
    // contain it and the comparisons with the reference would fail.
    config_ = game_.Path() + "\\..\\" + name + "-launcher.ini";
    ASSERT_TRUE(WriteWholeFile(config_, RepairConfigText(TestServerHost(TestServer::Http), name)));
  }
  std::string Game(const char* relative) const { return game_.File(relative); }
  std::string Arguments() const { return Quoted(config_) + " " + Quoted(game_.Path()); }

  // The engine as the launcher runs it, on this thread.
  REPAIRREPORT RunEngine(bool repair, const char* hosts = nullptr, HANDLE cancel = nullptr,
                         const REPAIREVENTS* events = nullptr) {
    // Without a host given, the run goes to the nginx server that Prepare used.
    std::string host = hosts ? hosts : TestServerHost(TestServer::Http);
    return RunEngineAt(repair, host, "/repair/" + name_ + "/manifest.gz", "/repair/" + name_ + "/ref/", cancel, events);
  }
  REPAIRREPORT RunEngineAt(bool repair, const std::string& host, const std::string& manifest, const std::string& folder,
                           HANDLE cancel = nullptr, const REPAIREVENTS* events = nullptr) {
    static const char* const kStates[] = {"state.inf"};
    REPAIRREQUEST request = {};
    // The request only points at these strings. That is enough because RunRepair works on this
    // thread and returns before they go away.
    request.site = {"http", host.c_str(), manifest.c_str(), folder.c_str()};
    request.folder = game_.Path().c_str();
    request.cancelEvent = cancel;
    if (events) request.events = *events;
    request.repair = repair;
    // state.inf goes into both lists: the manifest has no file line for it, only a state line with
    // its number.
    request.skip = kStates;
    request.skipCount = 1;
    request.stateFiles = kStates;
    request.stateCount = 1;
    REPAIRREPORT report;
    RunRepair(request, &report);
    return report;
  }

  std::string name_;
  REFERENCE reference_;
  std::string served_;
  std::string config_;
  CTestFolder game_{"repair_game"};
  CPrivateTempFolder temp_;
};

TEST_F(RepairRun, AnIntactInstallationIsReportedIntactAndLeftAlone) {
  Prepare("intact", MakeReference());
  FILES before = Snapshot(game_.Path());
  std::string output;
  EXPECT_EQ(RunRepairTool("verify " + Arguments(), &output), 0) << output;
  EXPECT_NE(output.find("All files are intact."), std::string::npos) << output;
  EXPECT_EQ(RunRepairTool("repair " + Arguments(), &output), 0) << output;
  EXPECT_NE(output.find("All files are intact."), std::string::npos) << output;
  // Snapshot takes in data.grf as well, so a repair that wrote the archive anew in another layout
  // would be noticed even if the entries were the same.
  EXPECT_TRUE(Snapshot(game_.Path()) == before);
}

TEST_F(RepairRun, EveryKindOfDamageAtOnceIsRepairedFetchingOnlyWhatIsDamaged) {
  Prepare("everything", MakeReference());
  const auto& entries = reference_.grf.entries;
  const size_t flipped[] = {10, 61, 121};  // a double-byte name among them
  const size_t removed = 200;
  // The removal is committed before the offsets of the other entries are looked up, so those
  // describe the archive as it then stands.
  RemoveEntry(Game("data.grf"), entries[removed].first);
  std::map<std::string, uint32_t> expectedRanges;  // entry name -> bytes of its request
  for (size_t i : flipped) {
    LOCALENTRY local = LocalEntry(Game("data.grf"), entries[i].first);
    // With more than 16 bytes, three bytes from the middle on are certain to lie inside the entry:
    // at 17 they are bytes 8 to 10.
    ASSERT_GT(local.compressed, 16u);
    FlipBytes(Game("data.grf"), local.offset + local.compressed / 2, 3);
    // A damaged entry is fetched with its aligned size, not its compressed one, so that is the
    // length expected in the log.
    expectedRanges[entries[i].first] = local.aligned;
  }
  std::string truncated;
  ReadWholeFile(Game("data\\sub\\a.bin"), &truncated);
  WriteWholeFile(Game("data\\sub\\a.bin"), truncated.substr(0, truncated.size() / 3));
  DeleteFileA(Game("data\\sub\\deep\\b.txt").c_str());
  DeleteFileA(Game("bgm\\02 theme.bin").c_str());
  ASSERT_TRUE(CreateDirectoryA(Game("bgm\\02 theme.bin").c_str(), nullptr));
  WriteState(Game("state.inf"), 7);
  WriteWholeFile(Game("not-listed.txt"), "the player's own");
  {
    // An entry of a later patch, which the manifest does not know: it stays.
    GRFARCHIVE* a = nullptr;
    RESULT result = 0;
    ASSERT_TRUE(GrfOpenFile(Game("data.grf").c_str(), GRF_REUSESPACE, &result, &a));
    ASSERT_TRUE(GrfAddData(a, "data\\later.txt", "from a later patch", 18));
    ASSERT_TRUE(GrfCommit(a));
    GrfClose(&a);
  }

  std::string output;
  // The seven are three changed entries, one removed entry and three plain files. The wrong state
  // number, the player's own file and the entry of the later patch are not counted.
  EXPECT_EQ(RunRepairTool("verify " + Arguments(), &output), 1) << output;
  for (const char* line : {"damaged: data/sub/a.bin", "missing: data/sub/deep/b.txt", "a folder in its place: bgm/02 theme.bin",
                           "7 files damaged."})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  EXPECT_NE(output.find("missing: data.grf: " + entries[removed].first), std::string::npos) << output;
  EXPECT_NE(output.find("damaged: data.grf: " + entries[61].first), std::string::npos) << output;

  // Noted after the verify, whose own download of the manifest would otherwise be counted as well.
  uint64_t mark = LogSize();
  EXPECT_EQ(RunRepairTool("repair " + Arguments(), &output), 0) << output;
  EXPECT_NE(output.find("7 files repaired."), std::string::npos) << output;
  std::string own;
  EXPECT_TRUE(ReadWholeFile(Game("not-listed.txt"), &own) && own == "the player's own");
  // The two extras that had to survive are taken away by the test itself, because
  // ExpectEqualsReference accepts nothing beyond the reference.
  DeleteFileA(Game("not-listed.txt").c_str());
  FILES after = ArchiveContents(Game("data.grf"));
  EXPECT_EQ(after["data\\later.txt"], "from a later patch");
  RemoveEntry(Game("data.grf"), "data\\later.txt");
  ExpectEqualsReference(game_.Path(), reference_);

  // The manifest whole, the three damaged files (each in one part: they are small), and
  // one range for each damaged entry; nothing else.
  std::vector<REQUEST> requests = RequestsSince(mark, "/repair/everything/");
  // Each request that is not a range of the archive lands here, and a multiset keeps repeats, so a
  // needless or doubled download makes the comparison fail.
  std::multiset<std::string> files;
  std::vector<uint64_t> ranges;
  for (const REQUEST& r : requests) {
    if (r.status == 206 && r.path == "/repair/everything/ref/data.grf")
      ranges.push_back(r.bytes);
    else
      files.insert(r.path + " " + std::to_string(r.status) + " " + std::to_string(r.bytes));
  }
  std::string manifestBytes;
  ASSERT_TRUE(ReadWholeFile(served_ + "\\manifest.gz", &manifestBytes));
  // Even a small file that comes whole is asked for as a range, so its status is 206 with the full
  // size. The second argument is the path as it appears in the URL.
  auto Part = [&](const char* path, const char* served) {
    return std::string("/repair/everything/ref/") + served + " 206 " + std::to_string(reference_.files[path].size());
  };
  std::multiset<std::string> expectedFiles = {
      "/repair/everything/manifest.gz 200 " + std::to_string(manifestBytes.size()), Part("data/sub/a.bin", "data/sub/a.bin"),
      Part("data/sub/deep/b.txt", "data/sub/deep/b.txt"), Part("bgm/02 theme.bin", "bgm/02%20theme.bin")};
  EXPECT_TRUE(files == expectedFiles) << output;
  for (const std::string& f : files) printf("  fetched %s\n", f.c_str());
  std::vector<uint64_t> expected;
  for (const auto& e : expectedRanges) expected.push_back(e.second);
  // The removed entry is no longer in the local archive, so its size comes from the served one.
  expected.push_back(LocalEntry(served_ + "\\ref\\data.grf", entries[removed].first).aligned);
  // Both lists are sorted because the order in which the ranges are fetched is not part of what is
  // tested.
  std::sort(expected.begin(), expected.end());
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, expected);

  EXPECT_EQ(RunRepairTool("verify " + Arguments(), &output), 0) << output;
}

// Manifests that are damaged, truncated, or that claim what cannot be: a clear error,
// and the installation stays exactly as it was.
TEST_F(RepairRun, BadManifestsGiveAClearErrorAndChangeNothing) {
  Prepare("bad", MakeReference(20, 500));
  // One file is really damaged, so that a run which went on despite a bad manifest would have
  // something to change.
  WriteWholeFile(Game("data\\sub\\a.bin"), "short");
  FILES before = Snapshot(game_.Path());
  std::string good;
  ASSERT_TRUE(ReadWholeFile(served_ + "\\manifest.gz", &good));
  const std::string text = Gunzip(good);
  // 64 hexadecimal digits, a hash in valid form, so that a case fails for the reason it names and
  // not because of its hash.
  const std::string hash(64, 'a');
  // The end line counts the lines between the header and itself, so "count off" says 2 after a
  // single one. In "entry outside" 16 bytes at offset 990 reach to 1006 in an archive of 1000; in
  // "entry expansion" 16 stored bytes claim to hold 4000000000.
  struct CASE {
    const char* what;
    std::string bytes;
    // Tells the kinds of refusal apart. 18446744073709551615 still fits 64 bits and is refused as
    // a size, while the longer number cannot be read at all and counts as a malformed manifest.
    // Paths are judged after unescaping, so %2E%2E is a parent step, and names are compared
    // without case, so A.TXT repeats a.txt.
    RESULT result;
  } cases[] = {
      {"truncated gzip", good.substr(0, good.size() / 2), REPAIR_E_MANIFEST},
      {"truncated text", GzipBytes(text.substr(0, text.rfind("end "))), REPAIR_E_MANIFEST},
      {"not compressed", text, REPAIR_E_MANIFEST},
      {"empty", "", REPAIR_E_MANIFEST},
      {"another header", GzipBytes("tovanel-manifest 2\nend 0\n"), REPAIR_E_MANIFEST},
      {"count off", GzipBytes("tovanel-manifest 1\nfile a.txt 1 " + hash + "\nend 2\n"), REPAIR_E_MANIFEST},
      {"parent step", GzipBytes("tovanel-manifest 1\nfile ../evil.txt 1 " + hash + "\nend 1\n"), REPAIR_E_UNSAFEPATH},
      {"parent step inside", GzipBytes("tovanel-manifest 1\nfile data/../../evil.txt 1 " + hash + "\nend 1\n"), REPAIR_E_UNSAFEPATH},
      {"absolute", GzipBytes("tovanel-manifest 1\nfile /windows/evil.txt 1 " + hash + "\nend 1\n"), REPAIR_E_UNSAFEPATH},
      {"drive", GzipBytes("tovanel-manifest 1\nfile C:evil.txt 1 " + hash + "\nend 1\n"), REPAIR_E_UNSAFEPATH},
      {"back-slash", GzipBytes("tovanel-manifest 1\nfile data\\..\\..\\evil.txt 1 " + hash + "\nend 1\n"), REPAIR_E_UNSAFEPATH},
      {"device", GzipBytes("tovanel-manifest 1\nfile data/CON.txt 1 " + hash + "\nend 1\n"), REPAIR_E_UNSAFEPATH},
      {"stream", GzipBytes("tovanel-manifest 1\nfile readme.txt:hidden 1 " + hash + "\nend 1\n"), REPAIR_E_UNSAFEPATH},
      {"escaped parent", GzipBytes("tovanel-manifest 1\nfile %2E%2E/evil.txt 1 " + hash + "\nend 1\n"), REPAIR_E_UNSAFEPATH},
      {"escaped NUL", GzipBytes("tovanel-manifest 1\nfile a%00b 1 " + hash + "\nend 1\n"), REPAIR_E_MANIFEST},
      {"huge file", GzipBytes("tovanel-manifest 1\nfile big.bin 18446744073709551615 " + hash + "\nend 1\n"), REPAIR_E_SIZE},
      {"overflowing size", GzipBytes("tovanel-manifest 1\nfile big.bin 99999999999999999999999 " + hash + "\nend 1\n"), REPAIR_E_MANIFEST},
      {"entry outside", GzipBytes("tovanel-manifest 1\narchive data.grf 1000 " + hash + " 200 1\nentry a.txt 10 " + hash +
                             " 990 16 16 1\nend 2\n"), REPAIR_E_SIZE},
      {"entry expansion", GzipBytes("tovanel-manifest 1\narchive data.grf 100000 " + hash + " 200 1\nentry a.txt 4000000000 " +
                               hash + " 46 16 16 1\nend 2\n"), REPAIR_E_SIZE},
      {"more entries than bytes", GzipBytes("tovanel-manifest 1\narchive data.grf 100 " + hash + " 200 4000000000\nend 1\n"), REPAIR_E_SIZE},
      {"fewer entries", GzipBytes("tovanel-manifest 1\narchive data.grf 1000 " + hash + " 200 2\nentry a.txt 10 " + hash +
                             " 46 16 16 1\nend 2\n"), REPAIR_E_MANIFEST},
      {"twice", GzipBytes("tovanel-manifest 1\nfile a.txt 1 " + hash + "\nfile A.TXT 1 " + hash + "\nend 2\n"), REPAIR_E_DUPLICATE},
      {"bad hash", GzipBytes("tovanel-manifest 1\nfile a.txt 1 xyz\nend 1\n"), REPAIR_E_MANIFEST},
      {"lines after end", GzipBytes(text + "file late.txt 1 " + hash + "\n"), REPAIR_E_MANIFEST},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(WriteWholeFile(served_ + "\\manifest.gz", c.bytes));
    REPAIRREPORT report = RunEngine(true);
    EXPECT_EQ(report.result, c.result) << c.what << ": " << report.reason;
    EXPECT_EQ(report.outcome, RepairOutcome::Failed) << c.what;
    EXPECT_TRUE(Snapshot(game_.Path()) == before) << c.what;
  }
  std::string output;
  // The manifest of the last case is still being served, so the tool meets it too and must show
  // the failure by its text and exit code.
  EXPECT_EQ(RunRepairTool("repair " + Arguments(), &output), 1) << output;
  EXPECT_NE(output.find("Repair failed: the manifest"), std::string::npos) << output;
  EXPECT_NE(output.find("Nothing was changed."), std::string::npos) << output;
}

// A reference whose bytes do not match the manifest's line: nothing is put in place,
// not even the pieces that did match.
TEST_F(RepairRun, AReferenceThatDoesNotMatchItsLineChangesNothing) {
  Prepare("mismatch", MakeReference(40, 2000));
  const std::string name = reference_.grf.entries[5].first;
  LOCALENTRY local = LocalEntry(Game("data.grf"), name);
  FlipBytes(Game("data.grf"), local.offset + 4, 2);
  // The reference for this file stays correct in both rounds. It is the piece that does match and
  // still must not be put in place.
  WriteWholeFile(Game("readme.txt"), "old readme");
  WriteWholeFile(Game("bgm\\01.bin"), "old bgm");
  struct CASE {
    const char* what;
    std::string served;  // relative to the reference
    bool archive;
  } cases[] = {{"plain file", "bgm\\01.bin", false}, {"archive entry", "data.grf", true}};
  FILES before = Snapshot(game_.Path());
  FILES beforeEntries = ArchiveContents(Game("data.grf"));
  for (const CASE& c : cases) {
    std::string path = served_ + "\\ref\\" + c.served;
    std::string original;
    ASSERT_TRUE(ReadWholeFile(path, &original));
    std::string changed = original;
    // The installation is a copy of the reference, so the offset found locally also holds for the
    // served archive. One changed bit leaves the length alone, and only the hash can tell.
    if (c.archive)
      changed[static_cast<size_t>(local.offset) + 4] ^= 0x01;
    else
      changed[100] ^= 0x01;
    ASSERT_TRUE(WriteWholeFile(path, changed));
    REPAIRREPORT report = RunEngine(true);
    EXPECT_EQ(report.result, REPAIR_E_MISMATCH) << c.what;
    EXPECT_TRUE(Snapshot(game_.Path()) == before) << c.what;
    EXPECT_TRUE(ArchiveContents(Game("data.grf")) == beforeEntries) << c.what;
    // The good bytes go back, so the next case has only its own mismatch and the run after the
    // loop can succeed.
    ASSERT_TRUE(WriteWholeFile(path, original));
  }
  REPAIRREPORT report = RunEngine(true);
  EXPECT_EQ(report.outcome, RepairOutcome::Repaired) << std::hex << report.result;
  ExpectEqualsReference(game_.Path(), reference_);
}

// An archive that cannot be opened, or is missing, comes back whole.
// A repair site that redirects (to the host of the files) is followed as the
// patch downloads follow one, for the manifest and for every range; one that redirects
// without end fails after ten and changes nothing.
TEST_F(RepairRun, RedirectsAreFollowedForTheManifestAndTheRanges) {
  Prepare("redirected", MakeReference());
  // The target is part of the path: the fault server is asked for /redirect/, then the host, then
  // the path there. The requests after the redirect therefore appear in nginx's log.
  const std::string moved = "/redirect/" + TestServerHost(TestServer::Http) + "/repair/redirected/";
  const std::string& damaged = reference_.grf.entries[42].first;
  LOCALENTRY local = LocalEntry(Game("data.grf"), damaged);
  FlipBytes(Game("data.grf"), local.offset + local.compressed / 2, 3);
  DeleteFileA(Game("data\\sub\\deep\\b.txt").c_str());
  uint64_t logAt = LogSize();
  REPAIRREPORT report =
      RunEngineAt(true, TestServerHost(TestServer::Fault), moved + "manifest.gz", moved + "ref/");
  EXPECT_EQ(report.outcome, RepairOutcome::Repaired) << std::hex << report.result << " " << report.systemError;
  ExpectEqualsReference(game_.Path(), reference_);
  std::vector<REQUEST> ranges = RequestsSince(logAt, "/repair/redirected/ref/data.grf");
  ASSERT_FALSE(ranges.empty()) << "the entry came by a range at the redirect's target";
  EXPECT_EQ(ranges.front().status, 206);

  local = LocalEntry(Game("data.grf"), damaged);  // where the repair put it
  FlipBytes(Game("data.grf"), local.offset + local.compressed / 2, 3);
  FILES before = Snapshot(game_.Path());
  // Only the reference folder loops. The manifest still arrives, so the run gets as far as
  // fetching the damaged entry and fails there.
  report = RunEngineAt(true, TestServerHost(TestServer::Fault), moved + "manifest.gz", "/loop/repair/redirected/ref/");
  EXPECT_EQ(report.outcome, RepairOutcome::Failed);
  EXPECT_EQ(report.systemError, static_cast<uint32_t>(ERROR_HTTP_REDIRECT_FAILED));
  EXPECT_TRUE(Snapshot(game_.Path()) == before);
}

TEST_F(RepairRun, AnArchiveThatCannotBeOpenedComesBackWhole) {
  Prepare("unreadable", MakeReference());
  // Each case starts from the archive the case before it repaired, so that repair is put to use
  // again as well.
  struct CASE {
    const char* what;
    void (*damage)(const std::string& path);
  } cases[] = {
      {"header overwritten", [](const std::string& p) { FlipBytes(p, 0, 16); }},
      {"table cut off", [](const std::string& p) {
         std::string bytes;
         ReadWholeFile(p, &bytes);
         // Cuts the end of the file, where a GRF keeps its table of entries; the header stays
         // whole and points to a table that is no longer complete.
         WriteWholeFile(p, bytes.substr(0, bytes.size() - 100));
       }},
      {"missing", [](const std::string& p) { DeleteFileA(p.c_str()); }},
  };
  for (const CASE& c : cases) {
    c.damage(Game("data.grf"));
    REPAIRREPORT report = RunEngine(true);
    EXPECT_EQ(report.outcome, RepairOutcome::Repaired) << c.what << std::hex << " " << report.result;
    // The archive may be put together from ranges or fetched in one piece; the sum demands that
    // exactly one of the two happened, once.
    EXPECT_EQ(report.archivesRebuilt + report.archivesFetchedWhole, 1u) << c.what;
    ExpectEqualsReference(game_.Path(), reference_);
  }
}

// A server that answers a range request with the whole file: the archive is fetched
// whole and checked against its hash; no part of a whole answer is taken for an entry.
TEST_F(RepairRun, AServerWithoutRangesMakesTheArchiveComeWhole) {
  Prepare("noranges", MakeReference());
  const auto& entries = reference_.grf.entries;
  std::string port;
  ASSERT_TRUE(ReadWholeFile(BinaryPath("test-servers/repair-whole/port"), &port));
  const std::string host = "127.0.0.1:" + port;
  struct CASE {
    const char* what;
    bool flipEntries;  // else the header is overwritten: the archive cannot be opened
    size_t requests;   // for the archive: the range asked and answered whole, and for a
                       // rebuild the whole archive's first part after it
  } cases[] = {{"damaged entries", true, 1}, {"an archive that cannot be opened", false, 2}};
  for (const CASE& c : cases) {
    // Written anew for each case, so the second does not start from the archive the first one
    // fetched.
    ASSERT_TRUE(WriteInstallation(game_.Path(), reference_));
    if (c.flipEntries) {
      for (size_t i : {3, 150}) {
        LOCALENTRY local = LocalEntry(Game("data.grf"), entries[i].first);
        FlipBytes(Game("data.grf"), local.offset + 2, 4);
      }
    } else {
      FlipBytes(Game("data.grf"), 0, 16);
    }
    std::string before;
    ReadWholeFile(BinaryPath("test-servers/repair-whole/port.log"), &before);
    REPAIRREPORT report = RunEngine(true, host.c_str());
    EXPECT_EQ(report.outcome, RepairOutcome::Repaired) << c.what << std::hex << " " << report.result;
    EXPECT_EQ(report.archivesFetchedWhole, 1u) << c.what;
    ExpectEqualsReference(game_.Path(), reference_);
    std::string log;
    ReadWholeFile(BinaryPath("test-servers/repair-whole/port.log"), &log);
    // Only what this run added to the log is looked at.
    log = log.substr(before.size());
    size_t asked = 0, ranged = 0;
    for (size_t at = log.find("/repair/noranges/ref/data.grf"); at != std::string::npos;
         at = log.find("/repair/noranges/ref/data.grf", at + 1)) {
      ++asked;
      // The path has 29 characters and " bytes=" has 7, so comparing 36 tells whether the request
      // asked for a range; the result adds 0 or 1.
      ranged += log.compare(at, 36, "/repair/noranges/ref/data.grf bytes=") == 0;
    }
    EXPECT_EQ(asked, c.requests) << c.what << "\n" << log;
    EXPECT_EQ(ranged, asked) << c.what << "\n" << log;
  }
}

// Takes the bytes of a whole answer up to a limit, then stops the fetch.
struct TAKEUPTO {
  uint64_t taken;
  uint64_t limit;
  LARGE_INTEGER stopped;
};

// The limit is checked after counting, so taken can pass it by part of a block. The time is noted
// at the refusal, which is the moment the fetch ought to end.
bool TakeUpTo(const void*, uint32_t length, void* context) {
  TAKEUPTO* t = static_cast<TAKEUPTO*>(context);
  t->taken += length;
  if (t->taken < t->limit) return true;
  QueryPerformanceCounter(&t->stopped);
  return false;
}

// Receives the data of a true range answer, which this server does not give. Should it be called
// anyway, the fetch stops with nothing counted and the check against the limit fails.
bool TakeNothing(const void*, uint32_t, void*) { return false; }

// A fetch that stops in the middle of a whole answer (the new file took no more) ends
// at once: the rest of the body is not read away when its request is closed, as Wine's
// WinINet does to keep the connection (seconds of a 400 MB file on this machine).
TEST(RangeFetch, AFetchStoppedInAWholeAnswerEndsAtOnce) {
  std::string folder = ServedFolder("range-unread");
  {
    // Zeros without writing them: the file's length is set.
    HANDLE file = CreateFileA((folder + "\\huge.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    // A tenth of this is the limit below, so about 360 MB would remain to be read if the fetch did
    // not stop.
    size.QuadPart = 400000000;
    EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
  }
  std::string port;
  ASSERT_TRUE(ReadWholeFile(BinaryPath("test-servers/repair-whole/port"), &port));
  std::string url = "http://127.0.0.1:" + port + "/range-unread/huge.bin";
  CInternetHandle session(OpenInternetSession());
  ASSERT_TRUE(session);
  TAKEUPTO take = {0, 40000000, {}};
  RANGEFETCHINFO info = {};
  // Asks for the first 65536 bytes; the answer is the whole file with status 200, so its data goes
  // to TakeUpTo.
  EXPECT_EQ(FetchUrlRange(session.get(), url.c_str(), 0, 65536, TakeNothing, &take, &info, TakeUpTo, 400000000),
            RangeFetchResult::Failed);
  // Measured from the refusal, so the time for the first 40 MB does not count.
  double took = SecondsSince(take.stopped);
  printf("took %.3f s\n", took);
  EXPECT_EQ(info.httpStatus, 200u);
  EXPECT_GE(take.taken, take.limit);
  EXPECT_LT(take.taken, 400000000u);
  EXPECT_LT(took, 3.0) << "the rest of the answer was read away";
  DeleteFileA((folder + "\\huge.bin").c_str());
}

struct CANCELWATCH {
  HANDLE cancel;
  LARGE_INTEGER at;
  // Starts as true so that progress before the repair phase is ignored. NoteRepairPhase clears it
  // when repairing begins, and the first progress after that sets it again, so the cancel is
  // signalled once.
  bool set;
};

void CancelWhenRepairing(uint64_t done, uint64_t, void* context) {
  CANCELWATCH* w = static_cast<CANCELWATCH*>(context);
  // Waiting for done above zero places the cancel inside the repair's work and not ahead of it.
  if (!w->set && done > 0) {
    w->set = true;
    QueryPerformanceCounter(&w->at);
    SetEvent(w->cancel);
  }
}

void NoteRepairPhase(RepairPhase phase, void* context) {
  CANCELWATCH* w = static_cast<CANCELWATCH*>(context);
  if (phase == RepairPhase::Repairing) w->set = false;
}

// A cancel while the repair fetches: it stops, and the installation is as it was.
TEST_F(RepairRun, ACancelStopsTheRepairAndLeavesTheInstallationAsItWas) {
  Prepare("cancel", MakeReference());
  for (size_t i = 0; i < reference_.grf.entries.size(); i += 9) {
    LOCALENTRY local = LocalEntry(Game("data.grf"), reference_.grf.entries[i].first);
    // Bytes 2 and 3 are changed, so entries with hardly any stored data are left alone, among them
    // empty ones.
    if (local.compressed > 8) FlipBytes(Game("data.grf"), local.offset + 2, 2);
  }
  WriteWholeFile(Game("readme.txt"), "damaged");
  FILES before = Snapshot(game_.Path());
  FILES beforeEntries = ArchiveContents(Game("data.grf"));
  // A manual-reset event: once signalled it stays so for each wait that looks at it.
  CANCELWATCH watch = {CreateEventA(nullptr, TRUE, FALSE, nullptr), {}, true};
  REPAIREVENTS events = {NoteRepairPhase, CancelWhenRepairing, nullptr, &watch};
  REPAIRREPORT report = RunEngine(true, nullptr, watch.cancel, &events);
  printf("the repair stopped %.3f s after the cancel\n", SecondsSince(watch.at));
  CloseHandle(watch.cancel);
  EXPECT_EQ(report.outcome, RepairOutcome::Cancelled);
  EXPECT_TRUE(Snapshot(game_.Path()) == before);
  EXPECT_TRUE(ArchiveContents(Game("data.grf")) == beforeEntries);
}

// The tool killed at many moments of a repair: the archive opens every time and holds
// either its damaged entries or the repaired ones, never a mixture; the next repair
// finishes the job.
TEST_F(RepairRun, AKilledRepairLeavesTheArchiveOldOrRepaired) {
  Prepare("killed", MakeReference(400, 20000));
  std::string damagedCopy = game_.Path() + "\\..\\killed-damaged.grf";
  for (size_t i = 0; i < reference_.grf.entries.size(); i += 3) {
    LOCALENTRY local = LocalEntry(Game("data.grf"), reference_.grf.entries[i].first);
    if (local.compressed > 8) FlipBytes(Game("data.grf"), local.offset + 2, 2);
  }
  ASSERT_TRUE(CopyFileA(Game("data.grf").c_str(), damagedCopy.c_str(), FALSE));
  // The damaged entries as ArchiveContents shows them, read from a copy that no repair touches.
  const FILES old = ArchiveContents(damagedCopy);
  const FILES repaired = ReferenceEntries(reference_);
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  std::string output;
  ASSERT_EQ(RunRepairTool("repair " + Arguments(), &output), 0) << output;
  // The length of an undisturbed run in milliseconds, which spreads the kills below; the + 1 keeps
  // it above zero.
  const DWORD whole = static_cast<DWORD>(SecondsSince(start) * 1000) + 1;
  int sawOld = 0, sawNew = 0;
  // From the start of the process to a little past the end of a whole run.
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(CopyFileA(damagedCopy.c_str(), Game("data.grf").c_str(), FALSE));
    HANDLE process = nullptr;
    DWORD id = 0;
    ASSERT_TRUE(StartProcess(Quoted(BinaryPath("app\\tovanel-tool.exe")) + " repair " + Arguments(), nullptr, &process, &id));
    // Goes from one sixth to eight sixths of a whole run: if that takes 600 ms, the kills come
    // after 100, 200 and so on up to 800 ms.
    DWORD wait = whole * static_cast<DWORD>(round + 1) / 6;
    WaitForSingleObject(process, wait);
    TerminateProcess(process, 9);
    // TerminateProcess returns before the process is gone. Its files must be closed before the
    // archive is read and replaced.
    WaitForSingleObject(process, 30000);
    CloseHandle(process);
    FILES now = ArchiveContents(Game("data.grf"));
    bool isOld = now == old, isNew = now == repaired;
    EXPECT_TRUE(isOld || isNew) << "round " << round << " after " << wait << " ms";
    // The counts are only printed: how many kills fall before the archive is replaced depends on
    // the machine.
    sawOld += isOld;
    sawNew += isNew;
  }
  printf("killed repairs: %d left the damaged archive, %d the repaired one (a whole run takes %lu ms)\n", sawOld, sawNew,
         static_cast<unsigned long>(whole));
  // Starts from whatever the last killed run left. The comparison after it covers the whole
  // folder, so a working file left behind would show too.
  ASSERT_EQ(RunRepairTool("repair " + Arguments(), &output), 0) << output;
  ExpectEqualsReference(game_.Path(), reference_);
  DeleteFileA(damagedCopy.c_str());
}

// The four keys go through "bini compile" as any key does, and the configuration
// check of "brand" refuses them when they cannot work.
TEST_F(RepairRun, TheRepairKeysAreCompiledAndChecked) {
  CTestFolder folder("repair_keys");
  std::string host = "127.0.0.1:80";
  // The cases spell out the rule: all four keys or none, http or https, a manifest path that
  // starts with a slash and a folder that ends with one. Several hosts are separated by
  // semicolons.
  struct CASE {
    const char* what;
    std::string keys;
    bool accepted;
  } cases[] = {
      {"all four", "RepairSite=" + host + ";mirror:81\r\nRepairProt=https\r\nRepairManifest=/m.gz\r\nRepairPath=/ref/\r\n", true},
      {"none", "", true},
      {"three", "RepairSite=" + host + "\r\nRepairProt=http\r\nRepairManifest=/m.gz\r\n", false},
      {"ftp", "RepairSite=" + host + "\r\nRepairProt=ftp\r\nRepairManifest=/m.gz\r\nRepairPath=/ref/\r\n", false},
      {"folder without slash", "RepairSite=" + host + "\r\nRepairProt=http\r\nRepairManifest=/m.gz\r\nRepairPath=/ref\r\n", false},
      {"relative manifest", "RepairSite=" + host + "\r\nRepairProt=http\r\nRepairManifest=m.gz\r\nRepairPath=/ref/\r\n", false},
  };
  for (const CASE& c : cases) {
    std::string ini = folder.File("game.ini"), bini = folder.File("game.bini"), exe = folder.File("game.exe");
    ASSERT_TRUE(WriteWholeFile(ini, "[Loriat]\r\nConfigIsReady=1\r\n" + c.keys));
    std::string output;
    // Compiling succeeds for each case, the refused ones included; the keys are checked only by
    // "brand".
    EXPECT_EQ(RunRepairTool("bini compile " + Quoted(ini) + " " + Quoted(bini), &output), 0) << c.what << output;
    EXPECT_EQ(RunRepairTool("bini dump " + Quoted(bini), &output), 0) << c.what;
    if (!c.keys.empty()) {
      EXPECT_NE(output.find("RepairSite="), std::string::npos) << c.what << output;
    }
    // Removes the launcher the case before may have made, so each "brand" starts without an output
    // file.
    DeleteFileA(exe.c_str());
    int code = RunRepairTool("brand " + Quoted(BinaryPath("app\\tovanel.exe")) + " " + Quoted(ini) + " " + Quoted(exe), &output);
    EXPECT_EQ(code == 0, c.accepted) << c.what << output;
    if (!c.accepted) {
      EXPECT_NE(output.find("Repair"), std::string::npos) << c.what << output;
    }
  }
}

}  // namespace
