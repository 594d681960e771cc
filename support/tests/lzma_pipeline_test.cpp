// The LZMA SDK's 7z reader is built and linked: list an archive made by the 7z tool.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

extern "C" {
#include "7z.h"
#include "7zCrc.h"
}

#include "tests/helpers/test_env.h"

namespace {

// vt must stay the first member, because the callbacks cast the interface pointer straight back to
// this struct. pos stays between 0 and the size of data.
struct MEMSEEKSTREAM {
  ISeekInStream vt;
  const std::string* data;
  size_t pos;
};

// size carries the wanted count in and the delivered count out; at the end of the data it becomes
// 0 and the result is still SZ_OK.
SRes MemRead(ISeekInStreamPtr p, void* buf, size_t* size) {
  MEMSEEKSTREAM* s = reinterpret_cast<MEMSEEKSTREAM*>(const_cast<ISeekInStream*>(p));
  size_t n = std::min(*size, s->data->size() - s->pos);
  memcpy(buf, s->data->data() + s->pos, n);
  s->pos += n;
  *size = n;
  return SZ_OK;
}

// pos comes in as a distance from origin and goes out as the absolute position. Moving exactly to
// the end is allowed; a target outside the data fails and changes nothing.
SRes MemSeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
  MEMSEEKSTREAM* s = reinterpret_cast<MEMSEEKSTREAM*>(const_cast<ISeekInStream*>(p));
  Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? static_cast<Int64>(s->pos) : static_cast<Int64>(s->data->size());
  Int64 target = base + *pos;
  if (target < 0 || target > static_cast<Int64>(s->data->size())) return SZ_ERROR_PARAM;
  s->pos = static_cast<size_t>(target);
  *pos = target;
  return SZ_OK;
}

void* AllocFn(ISzAllocPtr, size_t size) { return size ? malloc(size) : nullptr; }
void FreeFn(ISzAllocPtr, void* address) { free(address); }

TEST(LzmaSdk, ListsAnArchiveMadeBy7z) {
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(BinaryPath("fixtures\\support\\small.7z"), &bytes));
  MEMSEEKSTREAM stream = {{MemRead, MemSeek}, &bytes, 0};
  static Byte lookBuffer[1 << 14];
  CLookToRead2 look;
  LookToRead2_CreateVTable(&look, False);
  look.buf = lookBuffer;
  look.bufSize = sizeof(lookBuffer);
  look.realStream = &stream.vt;
  LookToRead2_INIT(&look);
  ISzAlloc alloc = {AllocFn, FreeFn};
  // The reader checks CRCs while it opens the archive, so the table must be filled before
  // SzArEx_Open.
  CrcGenerateTable();
  CSzArEx db;
  SzArEx_Init(&db);
  ASSERT_EQ(SzArEx_Open(&db, &look.vt, &alloc, &alloc), SZ_OK);
  std::set<std::string> names;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    UInt16 name[256];
    // With no buffer the call returns the length in UTF-16 units, including the terminator, so a
    // value below 256 fits in name.
    ASSERT_LT(SzArEx_GetFileNameUtf16(&db, i, nullptr), 256u);
    SzArEx_GetFileNameUtf16(&db, i, name);
    std::string ascii;
    for (int k = 0; name[k]; ++k) ascii += static_cast<char>(name[k]);
    names.insert(ascii + (SzArEx_IsDir(&db, i) ? "/" : ""));
  }
  SzArEx_Free(&db, &alloc);
  EXPECT_EQ(names, (std::set<std::string>{"hello.txt", "dir/", "dir/inner.txt"}));
}

}  // namespace
