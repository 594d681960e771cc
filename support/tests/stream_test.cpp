/*
 * Tests the stream interface through memory streams, which need no files: positioned access,
 * control requests, reference counting, driver registration and copying. A driver is chosen by its
 * tag, and CreateStream checks the open parameter before it makes a stream. The blocks are local
 * arrays that the streams only borrow, so each is declared before the reference that uses it.
 */
#include "support/stream.h"

#include <gtest/gtest.h>
#include <string.h>

#include "support/allocator.h"
#include "support/result.h"

namespace {

TEST(MemoryStream, ReadsAndWritesStayInsideTheBlock) {
  char block[10];
  memcpy(block, "0123456789", 10);
  CStreamRef s;
  ASSERT_TRUE(CreateMemoryStream(block, sizeof(block), s.put()));
  char out[4] = {};
  size_t done = 99;
  // Reading across the end succeeds with what is there, 2 of 4 bytes at offset 8, and reading past
  // it succeeds with 0. Callers must look at done to notice the end.
  EXPECT_TRUE(s->ReadAt(8, out, 4, &done));
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(memcmp(out, "89", 2), 0);
  EXPECT_TRUE(s->ReadAt(12, out, 4, &done));
  EXPECT_EQ(done, 0u);
  // Writes are all or nothing: 8 + 4 passes the 10-byte end, so not even the two bytes that fit
  // are stored. 6 + 4 ends exactly at 10 and is accepted.
  EXPECT_FALSE(s->WriteAt(8, "abcd", 4, &done));
  EXPECT_EQ(memcmp(block + 8, "89", 2), 0);
  EXPECT_TRUE(s->WriteAt(6, "abcd", 4, &done));
  EXPECT_EQ(memcmp(block, "012345abcd", 10), 0);
  EXPECT_FALSE(s->SetSize(4));
  EXPECT_EQ(s->LastError(), static_cast<uint32_t>(SUP_E_NOTSUPPORTED));
  uint64_t size = 0;
  EXPECT_TRUE(s->GetSize(&size));
  EXPECT_EQ(size, 10u);
}

TEST(MemoryStream, ControlAnswersTagAndRefusesUnknownKinds) {
  char block[4];
  CStreamRef s;
  ASSERT_TRUE(CreateMemoryStream(block, sizeof(block), s.put()));
  uint32_t tag = 0;
  size_t got = 0;
  EXPECT_TRUE(s->Control(STREAMCTL_GET, STREAMCTL_TAG, &tag, sizeof(tag), &got));
  EXPECT_EQ(tag, STREAMTAG_MEMORY);
  uint64_t value = 0;
  EXPECT_FALSE(s->Control(STREAMCTL_SET, STREAMCTL_SETTING5, &value, 8, nullptr));
  EXPECT_FALSE(s->Control(STREAMCTL_GET, 99, &value, 8, nullptr));
  STREAMDRIVERINFO info = {};
  EXPECT_TRUE(s->Control(STREAMCTL_GET, STREAMCTL_INFO, &info, sizeof(info), &got));
  EXPECT_EQ(info.capabilities, 0x4821u);
  EXPECT_EQ(info.openParamSize, 8u);
}

TEST(Stream, ReferencesAreCountedAndReleaseClearsTheHolder) {
  char block[4];
  CStream* first = nullptr;
  ASSERT_TRUE(CreateMemoryStream(block, sizeof(block), &first));
  CStream* second = nullptr;
  first->AddRef(&second);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->References(), 2u);
  // StreamRelease takes the address of the holder and clears it, so a released pointer cannot be
  // used again by mistake.
  StreamRelease(&second);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(first->References(), 1u);
  StreamRelease(&first);
  EXPECT_EQ(first, nullptr);
}

TEST(Stream, RegistryRefusesDuplicateAndFifthTags) {
  // The driver is static so that it outlives the test, which does not take its tags out of the
  // registry again.
  static const STREAMDRIVER dummy = {};
  EXPECT_FALSE(RegisterStreamDriver(STREAMTAG_MEMORY, &dummy));
  EXPECT_TRUE(RegisterStreamDriver(0x11111111, &dummy));
  EXPECT_TRUE(RegisterStreamDriver(0x22222222, &dummy));
  EXPECT_FALSE(RegisterStreamDriver(0x33333333, &dummy));
}

TEST(Stream, CreateRefusesWrongOpenParameterSize) {
  uint32_t small = 0;
  STREAMPARAMS params = {};
  params.flags = STREAMPARAM_OPEN;
  params.openParam = &small;
  // The memory driver reports an openParamSize of 8, so these 4 bytes do not match and no stream
  // is made.
  params.openParamSize = sizeof(small);
  CStream* s = nullptr;
  EXPECT_FALSE(CreateStream(STREAMTAG_MEMORY, &params, &s));
  EXPECT_EQ(s, nullptr);
}

TEST(StreamCopy, CopiesExactlyAndChecksTheEnd) {
  char source[300];
  for (int i = 0; i < 300; ++i) source[i] = static_cast<char>(i);
  char target[300] = {};
  CStreamRef in, out;
  ASSERT_TRUE(CreateMemoryStream(source, sizeof(source), in.put()));
  ASSERT_TRUE(CreateMemoryStream(target, sizeof(target), out.put()));
  EXPECT_TRUE(in->CopyAllTo(out.get(), 0));
  EXPECT_EQ(memcmp(source, target, 300), 0);

  // 200 of 300 bytes: the source does not end there, unless the caller allows it.
  ASSERT_TRUE(in->ReadAt(0, nullptr, 0, nullptr));
  // The zero-length ReadAt above and this WriteAt transfer nothing; they serve to put both
  // positions back to 0 after the full copy.
  ASSERT_TRUE(out->WriteAt(0, nullptr, 0, nullptr));
  // After 200 bytes the source still has 100 left, which fails the end check. COPY_NO_END_CHECK
  // below accepts the same copy.
  EXPECT_FALSE(in->CopyTo(out.get(), 200, 0));
  ASSERT_TRUE(in->ReadAt(0, nullptr, 0, nullptr));
  ASSERT_TRUE(out->WriteAt(0, nullptr, 0, nullptr));
  EXPECT_TRUE(in->CopyTo(out.get(), 200, COPY_NO_END_CHECK));
}

TEST(StreamCopy, ShortSourceEndsTheCopyInsteadOfLooping) {
  char source[10] = "123456789";
  char target[100];
  CStreamRef in, out;
  ASSERT_TRUE(CreateMemoryStream(source, sizeof(source), in.put()));
  ASSERT_TRUE(CreateMemoryStream(target, sizeof(target), out.put()));
  // The source gives its 10 bytes and then successful reads of 0. The copy must take that as a
  // failure, with or without the end check, or it would wait forever for the other 40.
  EXPECT_FALSE(in->CopyTo(out.get(), 50, COPY_NO_END_CHECK));
}

}  // namespace
