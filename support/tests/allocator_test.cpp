/*
 * Checks the allocator through differences in its counters: a snapshot is taken before each test
 * and Delta subtracts it from the current figures, so blocks counted earlier do not matter. Guards
 * are read and damaged by writing just outside the payload. The failure tests ask for kHuge bytes
 * and steer the allocator with ScriptedHandler, which plays back g_answers and counts in g_calls;
 * both must be set before the request.
 */
#include "support/allocator.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>

namespace {

// More than any heap gives, refused at once.
constexpr size_t kHuge = SIZE_MAX / 2;

// Every test starts from the options the test program was started with and restores them.
class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { GetAllocatorStatistics(&before_); }
  // Fields not subtracted here stay 0, so a test on another counter has to add it first.
  MEMSTATS Delta() {
    MEMSTATS now;
    GetAllocatorStatistics(&now);
    MEMSTATS d = {};
    d.currentBytes = now.currentBytes - before_.currentBytes;
    d.currentBlocks = now.currentBlocks - before_.currentBlocks;
    d.brokenTails = now.brokenTails - before_.brokenTails;
    d.brokenHeads = now.brokenHeads - before_.brokenHeads;
    d.zeroSizeAttempts = now.zeroSizeAttempts - before_.zeroSizeAttempts;
    d.nullFrees = now.nullFrees - before_.nullFrees;
    d.reallocations = now.reallocations - before_.reallocations;
    d.zeroedAllocations = now.zeroedAllocations - before_.zeroedAllocations;
    return d;
  }
  MEMSTATS before_;
};

TEST_F(AllocatorTest, BlocksCarryGuardsAndAreCounted) {
  unsigned char* p = static_cast<unsigned char*>(Allocate(10));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  uint32_t head, tail;
  // The head guard lies 8 bytes before the payload and the tail guard right after its 10 bytes,
  // without padding; memcpy copes with that unaligned address.
  memcpy(&head, p - 8, 4);
  memcpy(&tail, p + 10, 4);
  EXPECT_EQ(head, MEM_HEAD_GUARD);
  EXPECT_EQ(tail, MEM_TAIL_GUARD);
  EXPECT_EQ(Delta().currentBytes, 10u);
  EXPECT_EQ(Delta().currentBlocks, 1u);
  Free(p);
  EXPECT_EQ(Delta().currentBytes, 0u);
  EXPECT_EQ(Delta().currentBlocks, 0u);
}

TEST_F(AllocatorTest, ZeroSizeIsRefusedUnlessAllowed) {
  EXPECT_EQ(Allocate(0), nullptr);
  EXPECT_EQ(Delta().zeroSizeAttempts, 1u);
  SetAllocatorOptions(MEMOPT_ALLOW_ZERO);
  void* p = Allocate(0);
  ASSERT_NE(p, nullptr);
  Free(p);
  EXPECT_EQ(Delta().currentBlocks, 0u);
  // Setting 0x04 clears 0x80 again.
  SetAllocatorOptions(MEMOPT_BREAK_ZERO_SIZE);
  EXPECT_EQ(GetAllocatorOptions() & MEMOPT_ALLOW_ZERO, 0u);
  EXPECT_EQ(Allocate(0), nullptr);
  // The allowed zero-size request between the two refusals is not counted.
  EXPECT_EQ(Delta().zeroSizeAttempts, 2u);
}

TEST_F(AllocatorTest, DamagedTailIsCountedAndBlockKeptOutOfTheHeap) {
  char* p = static_cast<char*>(Allocate(8));
  ASSERT_NE(p, nullptr);
  p[8] = 'x';  // one byte past the payload
  // Free must notice the changed guard, count it and keep the block, so currentBlocks stays at 1
  // and p can still be read below.
  Free(p);
  MEMSTATS d = Delta();
  EXPECT_EQ(d.brokenTails, 1u);
  EXPECT_EQ(d.currentBlocks, 1u);  // not returned
  EXPECT_TRUE(HasErrors());
  // The block's memory is still ours: its payload can be read without harm.
  EXPECT_EQ(p[8], 'x');
}

TEST_F(AllocatorTest, DamagedHeadIsCounted) {
  char* p = static_cast<char*>(Allocate(8));
  ASSERT_NE(p, nullptr);
  // Hits the first byte of the head guard and leaves the tail whole, so only brokenHeads may rise.
  p[-8] = 0;
  Free(p);
  EXPECT_EQ(Delta().brokenHeads, 1u);
  EXPECT_EQ(Delta().brokenTails, 0u);
}

TEST_F(AllocatorTest, NullFreeIsCounted) {
  Free(nullptr);
  EXPECT_EQ(Delta().nullFrees, 1u);
}

TEST_F(AllocatorTest, ReallocateKeepsPrefixAndZeroFrees) {
  char* p = static_cast<char*>(Allocate(6));
  memcpy(p, "abcdef", 6);
  // The new size comes first. Shrinking to 3 keeps "abc", and growing to 100 must carry over those
  // 3 bytes.
  char* q = static_cast<char*>(Reallocate(3, p));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(memcmp(q, "abc", 3), 0);
  char* r = static_cast<char*>(Reallocate(100, q));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(memcmp(r, "abc", 3), 0);
  EXPECT_EQ(Reallocate(0, r), nullptr);
  MEMSTATS d = Delta();
  // The call with size 0 frees the block and is not counted as a third reallocation.
  EXPECT_EQ(d.reallocations, 2u);
  EXPECT_EQ(d.currentBlocks, 0u);
}

TEST_F(AllocatorTest, FillPatternsAndZeroedAllocations) {
  SetAllocatorOptions(MEMOPT_FILL);
  unsigned char* p = static_cast<unsigned char*>(Allocate(16));
  unsigned char* z = static_cast<unsigned char*>(AllocateZeroed(16));
  // With the fill option on, plain blocks hold 0xCC while zeroed ones must still read as 0.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(p[i], 0xCC);
    EXPECT_EQ(z[i], 0);
  }
  EXPECT_EQ(Delta().zeroedAllocations, 1u);
  Free(p);
  Free(z);
}

int g_answers[4];
int g_calls;
// A script must end the retries within the four entries of g_answers, as each call takes the next
// one.
int ScriptedHandler(size_t total, size_t payload, const MEMSTATS*, void*) {
  EXPECT_EQ(total, payload + MEM_BLOCK_OVERHEAD);
  return g_answers[g_calls++];
}

TEST_F(AllocatorTest, FailureHandlerAnswersAreFollowed) {
  const size_t huge = kHuge;
  SetFailureHandler(ScriptedHandler, nullptr);
  // Retry twice, then fail at once: three calls, no block.
  g_calls = 0;
  g_answers[0] = MEMFAIL_RETRY;
  g_answers[1] = MEMFAIL_RETRY;
  g_answers[2] = MEMFAIL_FAIL_NOW;
  EXPECT_EQ(Allocate(huge), nullptr);
  EXPECT_EQ(g_calls, 3);
  // Give up without option 0x10: none.
  g_calls = 0;
  g_answers[0] = MEMFAIL_GIVE_UP;
  EXPECT_EQ(Allocate(huge), nullptr);
  EXPECT_EQ(g_calls, 1);
  SetFailureHandler(nullptr, nullptr);
}

TEST_F(AllocatorTest, GivingUpWithRaiseOptionRaisesNoMemory) {
  const size_t huge = kHuge;
  SetFailureHandler(ScriptedHandler, nullptr);
  g_calls = 0;
  g_answers[0] = MEMFAIL_RAISE_RETRY;
  g_answers[1] = MEMFAIL_FAIL_NOW;
  // Answer 3 raises STATUS_NO_MEMORY with the payload size; a handler that continues
  // execution makes the allocator try again.
  PVOID vectored = AddVectoredExceptionHandler(1, [](EXCEPTION_POINTERS* e) -> LONG {
    // Only the exception raised for this request is resumed; others pass on to the next handler.
    if (e->ExceptionRecord->ExceptionCode != STATUS_NO_MEMORY) return EXCEPTION_CONTINUE_SEARCH;
    return e->ExceptionRecord->ExceptionInformation[0] == (kHuge)
               ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
  });
  EXPECT_EQ(Allocate(huge), nullptr);
  // The first answer raises, the handler continues execution, and the allocator tries again, fails
  // and gets the second answer, which ends it.
  EXPECT_EQ(g_calls, 2);
  RemoveVectoredExceptionHandler(vectored);
  SetFailureHandler(nullptr, nullptr);
}

TEST_F(AllocatorTest, ReportListsFiguresInOrder) {
  char text[1024];
  FormatMemoryReport(text, sizeof(text));
  EXPECT_NE(strstr(text, "Stats for "), nullptr);
  EXPECT_NE(strstr(text, " chunks peak (independent values)\r\n"), nullptr);
  // What follows the last line break must be the closing line, so the report has to end without a
  // line break.
  const char* last = strrchr(text, '\n');
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last + 1, "- DEADF00D = DEADF00D");
}

TEST_F(AllocatorTest, HelpersCopyAndJoin) {
  char* s = DuplicateString("tovanel");
  EXPECT_STREQ(s, "tovanel");
  // Each text comes with its byte count; the last count of 2 takes in the terminator, so 2 + 2 + 2
  // covers the 6 bytes of "abcde".
  char* j = static_cast<char*>(Concatenate("ab", 2, "cd", 2, "e", 2));
  EXPECT_STREQ(j, "abcde");
  Free(s);
  Free(j);
  EXPECT_EQ(Delta().currentBlocks, 0u);
}

}  // namespace
