// CVornHanGrf on its own, with a recording event sink: the "PakFile" options, the
// compression library, refusals and their codes, cancelling and dropping a run.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/grf/tests/grf_fixtures.h"
#include "patcher/handlers/grf_handler.h"
#include "patcher/handlers/handler_factories.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Name and bytes of each entry, with the names in lower case. Comparing two of these checks the
// order as well as the contents, so expected lists must be written in listing order.
typedef std::vector<std::pair<std::string, std::string>> CONTENTS;

// Turns each event into one line of text, so a test can compare a whole run with a string. It
// lives inside the fixture and is never deleted through Release; the count only shows whether
// references were given back.
class CRecordingSink : public IVornHanEventSink {
 public:
  void Release(IVornHanEventSink** holder) override {
    *holder = nullptr;
    --refs_;
  }
  uint32_t AddRef(IVornHanEventSink** out) override {
    *out = this;
    return ++refs_;
  }
  // Returning false asks the handler to stop. With cancelAt_ at 5, calls with done 0 to 4 go on
  // and the one with 5 is refused; with 0 nothing is refused.
  bool OnProgress(int kind, uint32_t done, uint32_t total) override {
    log_.push_back("progress:" + std::to_string(kind) + ":" + std::to_string(done) + "/" + std::to_string(total));
    return cancelAt_ == 0 || done < cancelAt_;
  }
  // The enum value indexes the table, so the order of the names must follow that of HanAction.
  bool OnAction(HanAction kind, const char* name) override {
    static const char* const kNames[] = {"Create", "Write", "Process", "Unpack", "Commit", "Open", "Delete"};
    log_.push_back(std::string(kNames[static_cast<int>(kind)]) + "(" + name + ")");
    return true;
  }
  // The code is logged in upper-case hex without a prefix, so 0x42 appears as "(a.gpf,42)". As in
  // OnAction, the table must keep the order of its enum.
  void OnError(HanError kind, uint32_t code, const char* name) override {
    static const char* const kNames[] = {"CreateFailed", "WriteFailed", "ProcessFailed", "UnpackFailed",
                                         "CommitFailed", "OpenFailed", "NoHandler", "HandleFailed"};
    char hex[16];
    wsprintfA(hex, "%X", code);
    log_.push_back(std::string(kNames[static_cast<int>(kind)]) + "(" + name + "," + hex + ")");
  }

  // Each kept line is followed by a space, which is why the expected strings in the tests end with
  // one.
  std::string Errors() const {
    std::string out;
    for (const std::string& s : log_)
      if (s.find("Failed(") != std::string::npos) out += s + " ";
    return out;
  }
  // Actions and errors in the order they came, without progress lines, whose number depends on the
  // entries flushed.
  std::string Line() const {
    std::string out;
    for (const std::string& s : log_)
      if (s.compare(0, 9, "progress:") != 0) out += s + " ";
    return out;
  }
  // Counts progress of kind 0 only; the compared prefix "progress:0:" is 11 characters long.
  int Progress() const {
    int n = 0;
    for (const std::string& s : log_) n += s.compare(0, 11, "progress:0:") == 0;
    return n;
  }

  // Grows over the whole test, so tests clear it before a step whose events they want to see
  // alone.
  std::vector<std::string> log_;
  uint32_t cancelAt_ = 0;
  // Starts at 1 for the fixture's own reference, so 1 is also the value expected once the handler
  // is gone.
  int refs_ = 1;
};

// Runs each test with a temporary folder as the current directory. Targets such as "data.grf" are
// relative names, and the tests look for the result in that same folder.
class GrfHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.Path().c_str()));
    handler_ = CreateGrfHandler();
    ASSERT_NE(handler_, nullptr);
    handler_->SetEventSink(&sink_);
  }
  // The handler goes first, because only then can the reference count be back at 1. The old
  // directory is restored before folder_ is destroyed, since Windows does not remove a directory
  // that is a process's current one.
  void TearDown() override {
    // A test may have released the handler itself; Release sets the pointer to null, so it is not
    // released twice.
    if (handler_) handler_->Release(&handler_);
    EXPECT_EQ(sink_.refs_, 1);  // the handler gave its sink reference back
    SetCurrentDirectoryA(previous_);
  }

  // A patch file in the folder, made by the product's writer.
  std::string Patch(const char* name, const std::map<std::string, std::string>& entries) {
    std::string path = folder_.File(name);
    // A file left under this name would be opened and added to, and its old entries would show up
    // in the patch.
    DeleteFileA(path.c_str());
    GRFARCHIVE* a = nullptr;
    RESULT result = 0;
    EXPECT_TRUE(GrfOpenFile(path.c_str(), 0, &result, &a));
    for (const auto& e : entries) EXPECT_TRUE(GrfAddData(a, e.first.c_str(), e.second.data(), e.second.size()));
    EXPECT_TRUE(GrfCommit(a));
    GrfClose(&a);
    return path;
  }

  // The stream comes from the folder, while the plain name is what the handler reports in its
  // events. A patch file that cannot be opened is a test failure of its own, so an EXPECT_FALSE
  // around this call cannot pass just because the file is absent.
  bool Process(const char* name, const char* target, uint32_t flags = 0) {
    CStreamRef stream;
    if (!OpenReadStream(folder_.File(name).c_str(), 0, nullptr, stream.put())) {
      ADD_FAILURE() << name;
      return false;
    }
    return handler_->Process(name, target, flags, stream.get());
  }

  // Reads the file through a separate read-only archive, so the result is what reached the disk
  // and not what the handler holds in memory.
  CONTENTS Contents(const char* name) {
    CONTENTS entries;
    EXPECT_EQ(DescribeArchiveFile(folder_.File(name), &entries), "");
    return entries;
  }

  CTestFolder folder_{"grf_handler"};
  CRecordingSink sink_;
  IVornHan* handler_ = nullptr;
  char previous_[MAX_PATH] = {};
};

// The last extension decides: ".gpf" with nothing before it is accepted, "a.gpf.txt" is not.
TEST(GrfHandlerNames, AcceptsGrfPatchExtensionsInAnyCase) {
  IVornHan* h = CreateGrfHandler();
  for (const char* yes : {"a.gpf", "DATA.GPF", "x.Gef", "y.gsf", ".gpf"}) EXPECT_TRUE(h->Accepts(yes)) << yes;
  for (const char* no : {"gpf", "a.gp", "a.grf", "a.gpf.txt", "a.zip", ""}) EXPECT_FALSE(h->Accepts(no)) << no;
  EXPECT_TRUE(h->IsType(HANID_GRF));
  EXPECT_FALSE(h->IsType(HANID_COPY));
  // A delete patch needs its data too, because the names to remove are the entries of the archive
  // it carries.
  EXPECT_TRUE(h->WantsData("old.gpf", HANFLAG_DELETE));
  h->Release(&h);
  EXPECT_EQ(h, nullptr);
}

// Keys match in any case and the first of a repeated key wins, so "zlibdll=a.dll&zlibdll=b.dll"
// gives a.dll. A key without "=" counts as not given, while one with an empty value counts as
// given: "zlcname=" replaces the default "compress" with an empty name.
TEST(GrfHandlerNames, TargetOptionsParseAsTheirRulesSay) {
  struct CASE {
    const char* value;
    bool ok;
    const char* name;
    const char* zlibdll;  // null: not given
    const char* zlcname;
    const char* zluname;
    const char* upgrade;  // null: not given
  } cases[] = {
      {"data.grf", true, "data.grf", nullptr, "compress", "uncompress", nullptr},
      {"data.grf?", true, "data.grf", nullptr, "compress", "uncompress", nullptr},
      {"data.grf?ZLIBDLL=z.dll&Upgrade=1", true, "data.grf", "z.dll", "compress", "uncompress", "1"},
      {"d.grf?zlibdll=a.dll&zlibdll=b.dll&upgrade=0&upgrade=1", true, "d.grf", "a.dll", "compress", "uncompress", "0"},
      {"d.grf?zlcname=pack&zluname=unpack&other=x", true, "d.grf", nullptr, "pack", "unpack", nullptr},
      {"d.grf?zlibdll&upgrade", true, "d.grf", nullptr, "compress", "uncompress", nullptr},
      {"d.grf?upgrade=&zlcname=", true, "d.grf", nullptr, "", "uncompress", ""},
      {"d.grf?a=1&&b=2&zlibdll=z.dll", true, "d.grf", "z.dll", "compress", "uncompress", nullptr},
      {"", false, "", nullptr, nullptr, nullptr, nullptr},
      {"?zlibdll=z.dll", false, "", nullptr, nullptr, nullptr, nullptr},
  };
  for (const CASE& c : cases) {
    GRFTARGETOPTIONS o;
    ASSERT_EQ(ParseGrfTarget(c.value, &o), c.ok) << c.value;
    // After a refusal the fields are not looked at; callers may rely on them only when the parser
    // returned true.
    if (!c.ok) continue;
    EXPECT_STREQ(o.name, c.name) << c.value;
    EXPECT_EQ(o.hasZlibdll, c.zlibdll != nullptr) << c.value;
    if (c.zlibdll) {
      EXPECT_STREQ(o.zlibdll, c.zlibdll) << c.value;
    }
    EXPECT_STREQ(o.zlcname, c.zlcname) << c.value;
    EXPECT_STREQ(o.zluname, c.zluname) << c.value;
    EXPECT_EQ(o.hasUpgrade, c.upgrade != nullptr) << c.value;
    if (c.upgrade) {
      EXPECT_STREQ(o.upgrade, c.upgrade) << c.value;
    }
  }
  GRFTARGETOPTIONS o;
  // A value too long for its field refuses the whole target; it is not cut to fit, which would
  // name a different library.
  EXPECT_FALSE(ParseGrfTarget((std::string("d.grf?zlibdll=") + std::string(400, 'x')).c_str(), &o));
}

// Unknown flags give code 41 and unusable targets give 42, both in hex and both under the patch's
// name.
TEST_F(GrfHandler, RefusesBadFlagsAndBadTargetsWithTheirCodes) {
  Patch("a.gpf", {{"a.txt", "a"}});
  EXPECT_FALSE(Process("a.gpf", "data.grf", 2));
  EXPECT_EQ(sink_.Errors(), "HandleFailed(a.gpf,41) ");
  // The library must be a bare file name, so anything with a folder or drive is refused, and so is
  // kernel32.dll although the process has it loaded. The value of upgrade is checked here and not
  // in ParseGrfTarget, which takes "upgrade=" without complaint.
  for (const char* target : {"data.grf?zlibdll=missing.dll", "data.grf?zlibdll=..\\grf_test_zlib.dll",
                             "data.grf?zlibdll=C:\\windows\\system32\\kernel32.dll", "data.grf?zlibdll=sub/x.dll",
                             "data.grf?zlibdll=kernel32.dll", "data.grf?upgrade=yes", "data.grf?upgrade=1x", "data.grf?upgrade=-1",
                             "data.grf?upgrade= 1", "data.grf?upgrade=", ""}) {
    sink_.log_.clear();
    EXPECT_FALSE(Process("a.gpf", target)) << target;
    EXPECT_EQ(sink_.Errors(), "HandleFailed(a.gpf,42) ") << target;
  }
  // Nothing was opened or created.
  EXPECT_FALSE(IsExistingFile(folder_.File("data.grf").c_str()));
  // Refused calls leave nothing recorded, and a commit with nothing to do succeeds.
  EXPECT_TRUE(handler_->Commit());
}

// Two kinds of bad patch are told apart by code: a file without a known archive header gives
// A0000008, an archive whose table does not inflate gives A0000002.
TEST_F(GrfHandler, APatchThatIsNotAnArchiveFailsToOpenWithTheArchiveCode) {
  ASSERT_TRUE(WriteWholeFile(folder_.File("junk.gpf"), "this is not an archive at all, just some text....."));
  EXPECT_FALSE(Process("junk.gpf", "data.grf"));
  EXPECT_EQ(sink_.Errors(), "OpenFailed(junk.gpf,A0000008) ");
  std::string damaged = BuildModernArchive({FIXTUREENTRY{"x.txt", "x"}}, 0x200);
  damaged[damaged.size() - 3] ^= 0x40;  // inside the compressed table
  ASSERT_TRUE(WriteWholeFile(folder_.File("bad.gpf"), damaged));
  sink_.log_.clear();
  EXPECT_FALSE(Process("bad.gpf", "data.grf"));
  EXPECT_EQ(sink_.Errors(), "OpenFailed(bad.gpf,A0000002) ");
}

TEST_F(GrfHandler, UsesTheRoutinesOfTheLibraryBesideTheLauncher) {
  Patch("a.gpf", {{"a.txt", PatternBytes(5000, 1)}, {"b.txt", "b"}});
  const char* target = "data.grf?zlibdll=grf_test_zlib.dll&zlcname=TestCompress&zluname=TestUncompress";
  ASSERT_TRUE(Process("a.gpf", target)) << sink_.Line();
  // GetModuleHandleA adds no reference to the library, so this lookup cannot keep it loaded and
  // spoil the check after Release.
  HMODULE library = GetModuleHandleA("grf_test_zlib.dll");
  ASSERT_NE(library, nullptr);
  typedef long (*CALLS)(int);
  CALLS calls = reinterpret_cast<CALLS>(reinterpret_cast<void*>(GetProcAddress(library, "TestCalls")));
  ASSERT_NE(calls, nullptr);
  // TestCalls takes 1 for the decompression count and 0 for the compression count.
  EXPECT_GT(calls(1), 0);  // the tables were read with it
  ASSERT_TRUE(handler_->Commit()) << sink_.Line();
  EXPECT_GT(calls(0), 0);  // the new table was written with it
  EXPECT_EQ(Contents("data.grf"), (CONTENTS{{"a.txt", PatternBytes(5000, 1)}, {"b.txt", "b"}}));
  handler_->Release(&handler_);
  EXPECT_EQ(GetModuleHandleA("grf_test_zlib.dll"), nullptr);  // freed with the handler
}

TEST_F(GrfHandler, AnnouncesEachStepAndReportsTheFlushAsProgress) {
  Patch("a.gpf", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
  Patch("b.gpf", {{"a.txt", "A"}});
  ASSERT_TRUE(Process("a.gpf", "data.grf"));
  ASSERT_TRUE(Process("b.gpf", "data.grf"));
  ASSERT_TRUE(handler_->Commit());
  // Open(data.grf) appears once although two patches name it, because the archive stays open
  // between them. Process(data.grf) is the flush of the recorded entries, which happens only in
  // Commit.
  EXPECT_EQ(sink_.Line(),
            "Open(a.gpf) Open(data.grf) Process(a.gpf) Open(b.gpf) Process(b.gpf) Process(data.grf) "
            "Commit(data.grf) ");
  // The patches hold four entries, but a.txt is in both and the later one replaces the earlier
  // before the flush, so three are written.
  EXPECT_EQ(sink_.Progress(), 3);
  // The last line of the log is Commit(data.grf), so the final progress report is the one before
  // it.
  EXPECT_EQ(sink_.log_[sink_.log_.size() - 2], "progress:0:3/3") << sink_.Line();
  EXPECT_EQ(Contents("data.grf"), (CONTENTS{{"a.txt", "A"}, {"b.txt", "b"}, {"c.txt", "c"}}));
}

TEST_F(GrfHandler, CancelDuringTheFlushLeavesTheArchiveAsItWas) {
  std::map<std::string, std::string> base = {{"keep.txt", "keep"}, {"a.txt", "old a"}};
  Patch("data.grf", base);
  std::string before;
  ASSERT_TRUE(ReadWholeFile(folder_.File("data.grf"), &before));
  std::map<std::string, std::string> many;
  // Together with a.txt this makes 21 entries to flush, so refusing at 5 stops the run in the
  // middle, after some entries have been handled.
  for (int i = 0; i < 20; ++i) many["n" + std::to_string(i) + ".txt"] = PatternBytes(3000, i);
  many["a.txt"] = "new a";
  Patch("a.gpf", many);
  ASSERT_TRUE(Process("a.gpf", "data.grf"));
  sink_.cancelAt_ = 5;
  EXPECT_FALSE(handler_->Commit());
  EXPECT_EQ(sink_.Errors(), "");  // a cancel is not reported as a failure
  std::string after;
  ASSERT_TRUE(ReadWholeFile(folder_.File("data.grf"), &after));
  // Compares the raw file, so even bytes left behind its old end would be noticed. The comparison
  // sits inside EXPECT_TRUE to keep binary data out of the failure message.
  EXPECT_TRUE(after == before);
}

TEST_F(GrfHandler, DroppingTheRunWithoutCommitRollsBackAndReleasesThePatches) {
  Patch("data.grf", {{"keep.txt", "keep"}});
  std::string before;
  ASSERT_TRUE(ReadWholeFile(folder_.File("data.grf"), &before));
  Patch("a.gpf", {{"a.txt", PatternBytes(10000, 3)}});
  // For a delete only the entry's name matters, so its data is left empty.
  Patch("d.gpf", {{"keep.txt", ""}});
  ASSERT_TRUE(Process("a.gpf", "data.grf"));
  ASSERT_TRUE(Process("d.gpf", "data.grf", HANFLAG_DELETE));
  // The recorded entries keep a.gpf open; its file cannot be deleted yet.
  handler_->Release(&handler_);
  std::string after;
  ASSERT_TRUE(ReadWholeFile(folder_.File("data.grf"), &after));
  EXPECT_TRUE(after == before);
  // Windows refuses to delete a file held open without delete sharing, so success shows that the
  // recorded entries let go of the patch.
  EXPECT_TRUE(DeleteFileA(folder_.File("a.gpf").c_str()));
}

// Runs the same two patches twice, first without the option, where every change must fail and
// leave the file alone, then with upgrade=1, where the archive is rewritten as version 0x200.
TEST_F(GrfHandler, AnOldArchiveNeedsTheUpgradeOption) {
  std::vector<FIXTUREENTRY> entries(2);
  entries[0].name = "data\\old.gnd";
  entries[0].data = PatternBytes(9000, 7);
  entries[1].name = "data\\gone.txt";
  entries[1].data = "gone";
  const std::string old = BuildOldArchive(entries, 0x103);
  Patch("a.gpf", {{"data\\new.txt", "new"}});
  Patch("d.gpf", {{"data\\gone.txt", ""}});

  ASSERT_TRUE(WriteWholeFile(folder_.File("data.grf"), old));
  ASSERT_TRUE(Process("a.gpf", "data.grf"));  // recording needs no change yet
  EXPECT_FALSE(Process("d.gpf", "data.grf", HANFLAG_DELETE));  // a delete does, at once
  EXPECT_EQ(sink_.Errors(), "ProcessFailed(d.gpf,A0000008) ");
  sink_.log_.clear();
  EXPECT_FALSE(handler_->Commit());
  EXPECT_EQ(sink_.Errors(), "ProcessFailed(data.grf,A0000008) ");
  std::string after;
  ASSERT_TRUE(ReadWholeFile(folder_.File("data.grf"), &after));
  // The failed delete and the failed commit must both leave the old file byte for byte as it was.
  EXPECT_TRUE(after == old);

  // A new handler starts the second run with nothing recorded by the first, and the archive is
  // opened again under the new option.
  handler_->Release(&handler_);
  handler_ = CreateGrfHandler();
  handler_->SetEventSink(&sink_);
  sink_.log_.clear();
  ASSERT_TRUE(Process("a.gpf", "data.grf?upgrade=1"));
  ASSERT_TRUE(Process("d.gpf", "data.grf?upgrade=1", HANFLAG_DELETE)) << sink_.Line();
  ASSERT_TRUE(handler_->Commit()) << sink_.Line();
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  ASSERT_TRUE(GrfOpenFile(folder_.File("data.grf").c_str(), GRF_READONLY, &result, &a));
  EXPECT_EQ(GrfVersion(a), 0x200u);
  GrfClose(&a);
  // The untouched old.gnd must survive the change of format with its bytes intact, while gone.txt
  // is deleted and new.txt added.
  EXPECT_EQ(Contents("data.grf"), (CONTENTS{{"data\\new.txt", "new"}, {"data\\old.gnd", entries[0].data}}));
}

}  // namespace

namespace {

// Gives -1 when the library is not loaded or lacks the export. That is below any real count, so a
// test that expects the count to rise fails in that case instead of passing by accident.
long LibraryCalls(int which) {
  HMODULE library = GetModuleHandleA("grf_test_zlib.dll");
  if (!library) return -1;
  typedef long (*CALLS)(int);
  CALLS calls = reinterpret_cast<CALLS>(reinterpret_cast<void*>(GetProcAddress(library, "TestCalls")));
  return calls ? calls(which) : -1;
}

}  // namespace

// Both routines, or neither: a table written with one library's compressor is never
// read back with another's decompressor.
TEST_F(GrfHandler, ALibraryIsUsedWithBothItsRoutinesOrNotAtAll) {
  Patch("a.gpf", {{"a.txt", PatternBytes(5000, 1)}});
  // Naming only one routine leaves the other at its default name, which this library does not
  // export, so the pair is incomplete and refused. Only when neither is named does the handler
  // fall back to the built-in pair.
  struct CASE {
    const char* options;
    bool accepted;
  } cases[] = {
      {"zlibdll=grf_test_zlib.dll&zlcname=TestCompress&zluname=TestUncompress", true},
      {"zlibdll=grf_test_zlib.dll", true},  // neither default name, none named: built-in
      {"zlibdll=grf_test_zlib.dll&zlcname=TestCompress", false},
      {"zlibdll=grf_test_zlib.dll&zluname=TestUncompress", false},
      {"zlibdll=grf_test_zlib.dll&zlcname=Missing&zluname=AlsoMissing", false},
  };
  for (const CASE& c : cases) {
    // The handler must go before data.grf is deleted, because it keeps the archive open. Each case
    // then starts with no archive and no recorded entries.
    if (handler_) handler_->Release(&handler_);
    DeleteFileA(folder_.File("data.grf").c_str());
    handler_ = CreateGrfHandler();
    handler_->SetEventSink(&sink_);
    sink_.log_.clear();
    const std::string target = std::string("data.grf?") + c.options;
    EXPECT_EQ(Process("a.gpf", target.c_str()), c.accepted) << c.options << ": " << sink_.Line();
    if (!c.accepted) {
      EXPECT_EQ(sink_.Errors(), "HandleFailed(a.gpf,42) ") << c.options;
      // A refused target recorded nothing, so there is no archive to commit or compare.
      continue;
    }
    ASSERT_TRUE(handler_->Commit()) << c.options << ": " << sink_.Line();
    EXPECT_EQ(Contents("data.grf"), (CONTENTS{{"a.txt", PatternBytes(5000, 1)}})) << c.options;
  }
}

// A patch entry that does not decode, read through the operator's routines: the patch
// fails with its own name and the damaged-archive code, and the archive stays as it was.
TEST_F(GrfHandler, ADamagedPatchEntryFailsThePatchByNameAndLeavesTheArchive) {
  // Uses the same name as the damaged entry, so a merge without the check would replace good data
  // with bad.
  Patch("data.grf", {{"data\\items.txt", "the good items"}});
  std::string before;
  ASSERT_TRUE(ReadWholeFile(folder_.File("data.grf"), &before));
  Patch("good.gpf", {{"data\\other.txt", PatternBytes(4000, 2)}});
  std::string damaged = BuildModernArchive({FIXTUREENTRY{"data\\items.txt", PatternBytes(9000, 3)}}, 0x200);
  // The header takes 46 bytes and the first entry's data follows it, so this flips a bit at offset
  // 146, and the table stays readable.
  damaged[46 + 100] ^= 0x01;  // inside the entry's compressed bytes
  ASSERT_TRUE(WriteWholeFile(folder_.File("bad.gpf"), damaged));
  const char* target = "data.grf?zlibdll=grf_test_zlib.dll&zlcname=TestCompress&zluname=TestUncompress";
  ASSERT_TRUE(Process("good.gpf", target)) << sink_.Line();
  ASSERT_TRUE(Process("bad.gpf", target)) << sink_.Line();  // its table is sound
  // Taken after both patches were processed, since reading their tables decodes too. Any increase
  // from here on comes from the commit.
  const long decodedBefore = LibraryCalls(1);
  EXPECT_FALSE(handler_->Commit());
  // The fault is found during the commit of data.grf, yet the error names the patch that carries
  // the bad entry. The good patch is not merged either.
  EXPECT_EQ(sink_.Errors(), "ProcessFailed(bad.gpf,A0000002) ");
  EXPECT_GT(LibraryCalls(1), decodedBefore);  // the check decoded with the operator's routine
  std::string after;
  ASSERT_TRUE(ReadWholeFile(folder_.File("data.grf"), &after));
  EXPECT_TRUE(after == before);
}
