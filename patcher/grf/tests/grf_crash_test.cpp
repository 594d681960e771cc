// Interrupted updates: a stream that stops accepting bytes after N of them, for many N
// across the flush and the commit. Whatever N, the file must open with exactly its old
// or its new contents, every entry byte for byte, and stay usable.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/grf/tests/grf_fixtures.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> CONTENTS;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The archives live in memory images behind the fault stream, so hundreds of
// interrupted runs take little time; the killed-process test uses real files.
class GrfCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main archive, with holes left by a commit so new data also lands inside it.
    std::map<std::string, std::string> entries;
    for (int i = 0; i < 30; ++i) entries["data\\file" + std::to_string(i) + ".txt"] = PatternBytes(1000 + 700 * i, i);
    WriteArchive(&base_, entries);
    GRFARCHIVE* a = OpenImage(&base_, GRF_REUSESPACE);
    ASSERT_NE(a, nullptr);
    for (int i : {3, 7, 8, 15, 22}) {
      std::string name = "data\\file" + std::to_string(i) + ".txt";
      ASSERT_TRUE(GrfDeleteEntry(a, name.c_str()));
      entries.erase(name);
    }
    ASSERT_TRUE(GrfCommit(a));
    GrfClose(&a);
    for (const auto& e : entries) old_[Lower(e.first)] = e.second;

    // The patch replaces some entries, adds others; the update also deletes one.
    std::map<std::string, std::string> patch;
    for (int i : {1, 2, 10, 20, 29}) patch["DATA\\file" + std::to_string(i) + ".txt"] = PatternBytes(3000 + 500 * i, 100 + i);
    for (int i = 0; i < 8; ++i) patch["data\\new\\n" + std::to_string(i) + ".bin"] = PatternBytes(600 + 2500 * i, 200 + i);
    WriteArchive(&patch_, patch);
    new_ = old_;
    for (const auto& e : patch) new_[Lower(e.first)] = e.second;
    new_.erase("data\\file5.txt");
  }

  static void WriteArchive(std::string* image, const std::map<std::string, std::string>& entries) {
    image->clear();
    GRFARCHIVE* a = OpenImage(image, GRF_REUSESPACE);
    ASSERT_NE(a, nullptr);
    for (const auto& e : entries) ASSERT_TRUE(GrfAddData(a, e.first.c_str(), e.second.data(), e.second.size()));
    ASSERT_TRUE(GrfCommit(a));
    GrfClose(&a);
  }

  // The update through a fault stream over the work image; true when it all succeeded.
  bool RunUpdate(FAULTOPTIONS options, uint64_t* written) {
    options.image = &work_;
    CStreamRef faulty;
    EXPECT_TRUE(CreateFaultStream(nullptr, options, faulty.put()));
    GRFARCHIVE* target = nullptr;
    RESULT result = 0;
    uint32_t detail = 0;
    if (!GrfOpenStream(faulty.get(), GRF_REUSESPACE | GRF_SHORTNAMES, &result, &detail, &target)) {
      ADD_FAILURE() << "open " << std::hex << result;
      return false;
    }
    GRFARCHIVE* source = OpenImage(&patch_, GRF_READONLY);
    bool ok = GrfBeginDeferredMerge(target) && GrfMerge(target, source);
    GrfClose(&source);
    ok = ok && GrfDeleteEntry(target, "data\\file5.txt");
    ok = ok && GrfFlushPending(target, nullptr, nullptr) && GrfCommit(target);
    if (ok) {
      EXPECT_EQ(GrfResult(target), GRF_OK);
    } else {
      // Results seen on failure must be the archive's own codes.
      RESULT r = GrfResult(target);
      EXPECT_TRUE(r == GRF_E_IO || r == GRF_E_APPEND) << std::hex << r;
    }
    GrfClose(&target);
    *written = FaultStreamWritten(faulty.get());
    return ok;
  }

  // "old", "new" or what went wrong.
  std::string State() {
    CONTENTS entries;
    std::string copy = work_;
    std::string problem = DescribeImage(&copy, &entries);
    if (!problem.empty()) return problem;
    CONTENTS oldList(old_.begin(), old_.end()), newList(new_.begin(), new_.end());
    if (entries == oldList) return "old";
    if (entries == newList) return "new";
    return "mixed contents (" + std::to_string(entries.size()) + " entries)";
  }

  std::string base_, patch_, work_;
  std::map<std::string, std::string> old_, new_;
};

TEST_F(GrfCrash, EveryInterruptionLeavesTheOldOrTheNewArchive) {
  work_ = base_;
  uint64_t total = 0;
  ASSERT_TRUE(RunUpdate(FAULTOPTIONS(), &total));
  ASSERT_EQ(State(), "new");
  ASSERT_GT(total, 1000u);

  // Budgets spread over the whole run, and every byte of the run's tail, where the
  // table and the header are written.
  std::set<uint64_t> budgets = {0, 1, 7, 8, 9};
  for (uint64_t b = 0; b < total; b += total / 61 + 1) budgets.insert(b);
  for (uint64_t b = total > 500 ? total - 500 : 0; b < total; b += 4) budgets.insert(b);
  for (uint64_t b = total > 20 ? total - 20 : 0; b <= total; ++b) budgets.insert(b);

  int sawOld = 0, sawNew = 0;
  for (int dead = 0; dead < 2; ++dead) {
    for (uint64_t budget : budgets) {
      work_ = base_;
      FAULTOPTIONS options;
      options.budget = budget;
      options.dead = dead != 0;
      uint64_t written = 0;
      bool ok = RunUpdate(options, &written);
      EXPECT_EQ(ok, budget >= total) << budget;
      std::string state = State();
      if (state == "old") ++sawOld;
      if (state == "new") ++sawNew;
      ASSERT_TRUE(state == "old" || state == "new") << "budget " << budget << " of " << total << ": " << state;
      if (!dead && state == "old") {
        // An orderly failure rolls the file back to its committed size.
        EXPECT_EQ(work_.size(), base_.size()) << budget;
      }
      // Whatever was left behind, the archive takes the same update again.
      if (state == "old" && (budget % 5 == 0 || budget + 20 >= total)) {
        uint64_t again = 0;
        ASSERT_TRUE(RunUpdate(FAULTOPTIONS(), &again)) << budget;
        ASSERT_EQ(State(), "new") << budget;
      }
    }
  }
  // Both outcomes happen: interruptions before the header stay old, the rest are new.
  EXPECT_GT(sawOld, 50);
  EXPECT_GT(sawNew, 0);
}

TEST_F(GrfCrash, InterruptedUpgradeOfAnOldArchiveKeepsItReadable) {
  std::vector<FIXTUREENTRY> entries(4);
  for (int i = 0; i < 4; ++i) {
    entries[i].name = "data\\old" + std::to_string(i) + (i % 2 ? ".gnd" : ".spr");
    entries[i].data = PatternBytes(5000 + 9000 * i, 40 + i);
  }
  const std::string bytes = BuildOldArchive(entries, 0x103);
  std::map<std::string, std::string> oldMap;
  for (const FIXTUREENTRY& e : entries) oldMap[Lower(e.name)] = e.data;
  CONTENTS oldList(oldMap.begin(), oldMap.end());
  std::map<std::string, std::string> newMap = oldMap;
  newMap["data\\added.txt"] = "added";
  CONTENTS newList(newMap.begin(), newMap.end());

  for (uint64_t budget = 0; budget < 400; budget += 3) {
    work_ = bytes;
    FAULTOPTIONS options;
    options.budget = budget;
    options.image = &work_;
    CStreamRef faulty;
    ASSERT_TRUE(CreateFaultStream(nullptr, options, faulty.put()));
    GRFARCHIVE* a = nullptr;
    RESULT result = 0;
    uint32_t detail = 0;
    ASSERT_TRUE(GrfOpenStream(faulty.get(), GRF_REUSESPACE, &result, &detail, &a));
    bool ok = GrfAddData(a, "data\\added.txt", "added", 5) && GrfCommit(a);
    GrfClose(&a);
    faulty = CStreamRef();
    CONTENTS got;
    std::string copy = work_;
    ASSERT_EQ(DescribeImage(&copy, &got), "") << budget;
    EXPECT_TRUE(got == oldList || got == newList) << budget;
    if (ok) {
      EXPECT_TRUE(got == newList);
    }
  }
}

}  // namespace
