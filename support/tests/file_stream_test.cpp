#include "support/file_stream.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/stream_bytes.h"
#include "support/system.h"
#include "tests/helpers/test_env.h"

namespace {

TEST(FileStream, SizeTruncateAndPosition) {
  CTestFolder folder("filestream");
  std::string path = folder.File("five.bin");
  ASSERT_TRUE(WriteWholeFile(path, "abcde"));
  CStreamRef s;
  HANDLE handle = nullptr;
  ASSERT_TRUE(OpenFileStream(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr, &handle, s.put()));
  uint64_t size = 0;
  ASSERT_TRUE(s->GetSize(&size));
  EXPECT_EQ(size, 5u);
  char c;
  ASSERT_TRUE(s->ReadExact(&c, 1));
  // The one-byte read left the file pointer at 1. SetSize(2) has to cut the file without leaving
  // the pointer at the new end, or the next sequential read would skip a byte.
  ASSERT_TRUE(s->SetSize(2));
  ASSERT_TRUE(s->GetSize(&size));
  EXPECT_EQ(size, 2u);
  int64_t position = -1;
  // A move by 0 from the current position only reports it. The handle and the stream share one
  // file pointer, so this shows the stream's own position.
  ASSERT_TRUE(MoveFilePointer(handle, 0, &position, FILE_CURRENT));
  EXPECT_EQ(position, 1);
  // A read of 4 GiB or more cannot be one ReadFile call.
  size_t done = 0;
  // The refusal must come before any reading, since the buffer holds a single byte. The shift
  // needs a 64-bit size_t.
  EXPECT_FALSE(s->Read(&c, static_cast<size_t>(1) << 32, &done));
  EXPECT_EQ(s->LastError(), static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(FileStream, OpenReadStreamSharesWithAWriter) {
  CTestFolder folder("sharing");
  std::string path = folder.File("held.bin");
  // The writer stays open during the read open, which can succeed only if OpenReadStream itself
  // shares write access. The writer's FILE_SHARE_READ is the other half of the agreement.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  CStreamRef s;
  EXPECT_TRUE(OpenReadStream(path.c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, s.put()));
  s = CStreamRef();
  CloseHandle(writer);
}

TEST(FileStream, FailedOpenLeavesNothing) {
  // Both outputs start with values other than the expected ones, so the checks prove that a failed
  // open resets them: the handle to INVALID_HANDLE_VALUE and the stream to null.
  HANDLE handle = nullptr;
  CStream* s = reinterpret_cast<CStream*>(1);
  EXPECT_FALSE(OpenReadStream("Z:\\no\\such\\file.bin", 0, &handle, &s));
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(s, nullptr);
}

TEST(FileStream, WriteStreamKeepsHiddenAttribute) {
  CTestFolder folder("attributes");
  std::string path = folder.File("hidden.bin");
  ASSERT_TRUE(WriteWholeFile(path, "old"));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  CStreamRef s;
  // Windows refuses CREATE_ALWAYS on a hidden file when the request lacks the hidden attribute.
  // The caller passes only FILE_ATTRIBUTE_NORMAL here, so CreateWriteStream has to take the
  // existing attribute into account.
  ASSERT_TRUE(CreateWriteStream(path.c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, s.put()));
  ASSERT_TRUE(s->WriteExact("new!", 4));
  s = CStreamRef();
  EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  EXPECT_EQ(bytes, "new!");
}

TEST(FileStream, PositionedAccessBeyondFiveGiB) {
  CTestFolder folder("large");
  std::string path = folder.File("sparse.bin");
  CStreamRef s;
  ASSERT_TRUE(CreateWriteStream(path.c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, s.put()));
  // 5 GiB needs more than 32 bits; an offset cut to 32 bits would land at 1 GiB, and the size
  // check below would show it.
  const uint64_t at = 5ull << 30;
  ASSERT_TRUE(s->WriteAtExact(at, "far", 3));
  char back[3];
  ASSERT_TRUE(s->ReadAtExact(at, back, 3));
  EXPECT_EQ(memcmp(back, "far", 3), 0);
  uint64_t size = 0;
  ASSERT_TRUE(s->GetSize(&size));
  EXPECT_EQ(size, at + 3);
  // Shrinks the file so that the 5 GiB it spans do not stay allocated.
  ASSERT_TRUE(s->SetSize(0));
}

// A whole file in memory with a NUL after it; a file above the limit is refused, and a
// stream is read from its start wherever its position was.
TEST(StreamBytes, WholeFilesUpToTheLimit) {
  CTestFolder folder("streambytes");
  ASSERT_TRUE(WriteWholeFile(folder.File("five.txt"), std::string("ab\0de", 5)));
  ASSERT_TRUE(WriteWholeFile(folder.File("empty.txt"), ""));
  struct CASE {
    const char* name;
    uint64_t limit;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"five.txt", 5, true, std::string("ab\0de", 5)},
      {"five.txt", UINT64_MAX, true, std::string("ab\0de", 5)},
      {"five.txt", 4, false, ""},
      {"empty.txt", 0, true, ""},
      {"missing.txt", UINT64_MAX, false, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
    CAllocPtr bytes;
    size_t size = 99;
    EXPECT_EQ(ReadFileBytes(folder.File(c.name).c_str(), c.limit, &bytes, &size), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(bytes);
      EXPECT_EQ(size, 99u);
      continue;
    }
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes.as<char>(), size), c.bytes);
    EXPECT_EQ(bytes.as<char>()[size], '\0');
  }
  CStreamRef stream;
  ASSERT_TRUE(OpenReadStream(folder.File("five.txt").c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()));
  char first = 0;
  ASSERT_TRUE(stream->ReadExact(&first, 1));
  CAllocPtr bytes;
  size_t size = 0;
  ASSERT_TRUE(ReadStreamBytes(stream.get(), 5, &bytes, &size));
  EXPECT_EQ(std::string(bytes.as<char>(), size), std::string("ab\0de", 5));
}

TEST(TempStream, FileIsGoneAfterTheLastRelease) {
  char folder[MAX_PATH];
  ASSERT_TRUE(GetTempFolder(folder, sizeof(folder)));
  CStream* s = nullptr;
  HANDLE handle = nullptr;
  ASSERT_TRUE(CreateTempStream("~vor", FILE_SHARE_READ | FILE_SHARE_DELETE, &handle, &s));
  char name[MAX_PATH];
  // The result is the length of the name, 0 on failure, or the size needed when the buffer is too
  // small. Only a value between 0 and the buffer size means that name is filled, hence the test
  // further down.
  DWORD n = GetFinalPathNameByHandleA(handle, name, sizeof(name), 0);
  ASSERT_TRUE(s->WriteExact("temp", 4));
  CStream* second = nullptr;
  s->AddRef(&second);
  StreamRelease(&s);
  if (n > 0 && n < sizeof(name)) {
    std::string path = name;
    if (path.rfind("\\\\?\\", 0) == 0) path = path.substr(4);
    EXPECT_NE(path.find("~vor"), std::string::npos);
    // One reference is gone but the second still holds the stream, so the file must exist here and
    // vanish only after the next release.
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    StreamRelease(&second);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  } else {
    StreamRelease(&second);
  }
}

TEST(UniqueTempFile, PrefixCutAndFixedNumberOnlyFormats) {
  char name[MAX_PATH];
  // A given number is used as it is, with no file created, so the folder need not exist. The
  // prefix is cut to four characters and the number becomes four upper-case hex digits: ~abcd and
  // 0x1A give ~abc001A. A missing backslash after the folder is added, and a null extension
  // becomes tmp.
  unsigned n = CreateUniqueTempFile("C:\\x", "~abcd", "ini", 0x1A, name, sizeof(name), 0, false, nullptr);
  EXPECT_EQ(n, 0x1Au);
  EXPECT_STREQ(name, "C:\\x\\~abc001A.ini");
  n = CreateUniqueTempFile("C:\\x\\", "~lrt", nullptr, 0xBEEF, name, sizeof(name), 0, false, nullptr);
  EXPECT_STREQ(name, "C:\\x\\~lrtBEEF.tmp");
  char tiny[8];
  EXPECT_EQ(CreateUniqueTempFile("C:\\x", "~lrt", nullptr, 1, tiny, sizeof(tiny), 0, false, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

TEST(UniqueTempFile, TakesAFreshNumberEachTimeAndRefusesAMissingFolder) {
  CTestFolder folder("unique");
  char name[MAX_PATH];
  HANDLE first = INVALID_HANDLE_VALUE;
  // Number 0 asks the call to choose one. The first file still exists when the second call runs,
  // so that call has to settle on a different number.
  unsigned a = CreateUniqueTempFile(folder.Path().c_str(), "~dev", "ini", 0, name, sizeof(name), 0, true, &first);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  HANDLE second = INVALID_HANDLE_VALUE;
  unsigned b = CreateUniqueTempFile(folder.Path().c_str(), "~dev", "ini", 0, name, sizeof(name), 0, true, &second);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_NE(a, b);
  CloseHandle(first);
  CloseHandle(second);
  // A missing folder is refused with ERROR_ACCESS_DENIED.
  std::string missing = folder.File("missing");
  EXPECT_EQ(CreateUniqueTempFile(missing.c_str(), "~dev", "ini", 0, name, sizeof(name), 0, true, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Folders, CreateFolderPathMakesParentsAndReportsExisting) {
  CTestFolder folder("folders");
  std::string deep = folder.File("a\\b\\c");
  EXPECT_TRUE(CreateFolderPath(deep.c_str()));
  DWORD attributes = GetFileAttributesA(deep.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
  // first.
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  // An existing folder counts as a failure, so a caller that only needs the folder to be there
  // must accept ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CreateFolderPath(deep.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(IsExistingFile(deep.c_str()));
}

}  // namespace
