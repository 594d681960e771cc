// A failed or cancelled write never costs the file it was to replace: every handler
// writes beside the target and replaces it only once the new file is complete. Each
// case reads the old file back afterwards and looks for leftovers in the folder.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/tests/archive_test_support.h"
#include "support/file_replace.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/stream_control.h"

namespace {

const char kOld[] = "the old content, which must survive";

std::string Content(const CGameFolder& game, const char* relative) {
  std::string bytes;
  // A marker instead of an empty string, so that a lost file cannot be mistaken for an empty one
  // and shows in the failure text.
  if (!ReadWholeFile(game.Game(relative), &bytes)) return "<missing>";
  return bytes;
}

// A download that breaks off half-way through the copy: a stream whose reads fail
// after half of the size it reports.
struct BROKENSTATE {
  uint64_t size;
  uint64_t position;
  uint32_t lastError;
};
constexpr uint32_t kBrokenTag = 0x6B6F7242;  // "Brok"

// Serves "n" bytes up to half of the size and fails from there on. With a size of 100,000, a first
// read of 65,536 bytes succeeds with 50,000, and the next one fails. The caller thus has data to
// write before the error arrives.
bool BrokenRead(void* state, void* buffer, size_t count, size_t* done) {
  BROKENSTATE* s = static_cast<BROKENSTATE*>(state);
  *done = 0;
  uint64_t breakAt = s->size / 2;
  // A read of no bytes succeeds even at the break. For other reads this test also keeps breakAt -
  // position below from wrapping.
  if (count && s->position >= breakAt) {
    // The error is left both in the stream's own state and as the thread's last error, so a caller
    // finds the same code either way.
    s->lastError = ERROR_READ_FAULT;
    SetLastError(ERROR_READ_FAULT);
    return false;
  }
  size_t piece = count < breakAt - s->position ? count : static_cast<size_t>(breakAt - s->position);
  memset(buffer, 'n', piece);
  s->position += piece;
  *done = piece;
  return true;
}

bool BrokenReadAt(void* state, uint64_t offset, void* buffer, size_t count, size_t* done) {
  // The offset becomes the stream's position, so a plain read afterwards continues from there and
  // the same break applies.
  static_cast<BROKENSTATE*>(state)->position = offset;
  return BrokenRead(state, buffer, count, done);
}

bool BrokenGetSize(void* state, uint64_t* size) {
  *size = static_cast<BROKENSTATE*>(state)->size;
  return true;
}

bool BrokenControl(void* state, int direction, uint32_t kind, void* buffer, size_t size,
                   size_t* outSize) {
  BROKENSTATE* s = static_cast<BROKENSTATE*>(state);
  // state may be null, in which case the pointers to its fields are null as well instead of being
  // taken from it.
  STREAMCOMMON common = {{sizeof(BROKENSTATE), 8, 0}, kBrokenTag, s ? &s->size : nullptr,
                         s ? &s->lastError : nullptr};
  // Only kDone counts as success; any other answer makes the control call fail.
  return ControlCommonKind(common, direction, kind, buffer, size, outSize) == ControlAnswer::kDone;
}

// The entries are matched by position, so the nulls must stay in place for the operations this
// driver does not supply. The first function has nothing to do because the state owns no
// resources.
const STREAMDRIVER kBrokenDriver = {
    [](void*) {}, BrokenRead, nullptr, BrokenReadAt, nullptr, nullptr, BrokenGetSize,
    [](void*) { return true; }, BrokenControl, nullptr, nullptr,
};

bool ApplyBroken(const char* name, CRecordingSink* sink) {
  // A local static is initialised once per process, so the driver is registered a single time
  // although a test calls this function twice.
  static bool registered = RegisterStreamDriver(kBrokenTag, &kBrokenDriver);
  if (!registered) return false;
  uint64_t size = 100000;
  // The size travels by address, so the variable must live until CreateStream returns. With
  // 100,000 the reads break off at 50,000.
  STREAMPARAMS params = {STREAMPARAM_OPEN, &size, sizeof(size), 0, 0};
  CStreamRef stream;
  if (!CreateStream(kBrokenTag, &params, stream.put())) return false;
  IVornHan* handler = CreateCopyHandler();
  handler->SetEventSink(sink);
  bool ok = handler->Process(name, "", 0, stream.get());
  // The handler goes before the stream, which its holder lets go when the function returns.
  handler->Release(&handler);
  return ok;
}

TEST(Replace, CopyHandlerKeepsTheOldFileWhenTheDownloadBreaksOff) {
  CGameFolder game("replace-copy-broken");
  ASSERT_TRUE(WriteWholeFile(game.Game("game.exe"), kOld));
  CRecordingSink sink;
  EXPECT_FALSE(ApplyBroken("game.exe", &sink));
  // 1E is 30, ERROR_READ_FAULT: the failure is reported as a write, but with the code that the
  // read left.
  EXPECT_EQ(sink.Errors(), std::vector<std::string>{"WriteFailed 1E game.exe"}) << sink.All();
  EXPECT_EQ(Content(game, "game.exe"), kOld);
  // An exact listing also shows that the half-written file beside the target is gone.
  EXPECT_EQ(game.List(), std::vector<std::string>{"game.exe"});

  // Where no file was, none is left.
  EXPECT_FALSE(ApplyBroken("new.dat", &sink));
  EXPECT_EQ(game.List(), std::vector<std::string>{"game.exe"});
}

TEST(Replace, CopyHandlerReplacesKeepingHiddenAndRefusesReadOnly) {
  CGameFolder game("replace-copy-attributes");
  ASSERT_TRUE(WriteWholeFile(game.Game("hidden.txt"), kOld));
  // The new content arrives in another file, so the hidden attribute survives only if it is
  // carried over to that file.
  SetFileAttributesA(game.Game("hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  CRecordingSink sink;
  ASSERT_TRUE(ApplyBytes(CreateCopyHandler, "new", "hidden.txt", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "hidden.txt"), "new");
  DWORD attributes = GetFileAttributesA(game.Game("hidden.txt").c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN));

  ASSERT_TRUE(WriteWholeFile(game.Game("locked.txt"), kOld));
  SetFileAttributesA(game.Game("locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(ApplyBytes(CreateCopyHandler, "new", "locked.txt", 0, &sink));
  // Code 5 is ERROR_ACCESS_DENIED. The copy handler respects read-only here, whereas the archive
  // handlers below replace such files.
  EXPECT_TRUE(sink.Has("CreateFailed 5 locked.txt")) << sink.All();
  EXPECT_EQ(Content(game, "locked.txt"), kOld);
  EXPECT_EQ(game.List(), (std::vector<std::string>{"hidden.txt", "locked.txt"}));
  // Windows does not delete a read-only file, so the attribute is cleared before the test folder
  // is removed.
  SetFileAttributesA(game.Game("locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file another program holds open without letting it be replaced: the new file is
// written, cannot take its place, and goes again.
TEST(Replace, TargetHeldOpenStaysAsItWas) {
  CGameFolder game("replace-held");
  ASSERT_TRUE(WriteWholeFile(game.Game("game.exe"), kOld));
  // Sharing covers reading only. Without FILE_SHARE_DELETE, Windows lets nobody delete or rename
  // over the file while this handle is open.
  HANDLE held = CreateFileA(game.Game("game.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CRecordingSink sink;
  EXPECT_FALSE(ApplyBytes(CreateCopyHandler, "new", "game.exe", 0, &sink));
  // Closed before the first check, because a failing ASSERT returns at once and would leave the
  // file held.
  CloseHandle(held);
  ASSERT_EQ(sink.Errors().size(), 1u) << sink.All();
  // Only the kind of error is fixed; the code after it may differ.
  EXPECT_EQ(sink.Errors()[0].rfind("CreateFailed ", 0), 0u) << sink.All();
  EXPECT_EQ(Content(game, "game.exe"), kOld);
  EXPECT_EQ(game.List(), std::vector<std::string>{"game.exe"});
}

// The entry whose CRC-32 fails, the entry being written when the player cancels:
// neither replaces the file of its name.
TEST(Replace, ArchiveEntryThatFailsKeepsTheOldFile) {
  {
    CGameFolder game("replace-zip-crc");
    ASSERT_TRUE(WriteWholeFile(game.Game("bad.txt"), kOld));
    CRecordingSink sink;
    EXPECT_FALSE(ApplyFixture(CreateZipHandler, "zip/badcrc.zip", 0, &sink));
    // A failed checksum is reported under the name of the archive, not of the entry.
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{"ProcessFailed A0000007 badcrc.zip"});
    EXPECT_EQ(Content(game, "bad.txt"), kOld);
    // The failure of one entry does not undo another that was written completely.
    EXPECT_EQ(Content(game, "good.txt"), "intact entry");
    EXPECT_EQ(game.List(), (std::vector<std::string>{"bad.txt", "good.txt"}));
  }
  {
    CGameFolder game("replace-zip-cancel");
    ASSERT_TRUE(CreateFolderPath(game.Game("a/b").c_str()));
    ASSERT_TRUE(WriteWholeFile(game.Game("a/b/c.txt"), kOld));
    CRecordingSink sink;
    sink.CancelAtAction(3);  // Processing, Creating c.txt, then cancelled at Writing c.txt
    EXPECT_FALSE(ApplyFixture(CreateZipHandler, "zip/nodirs.zip", 0, &sink));
    EXPECT_EQ(Content(game, "a/b/c.txt"), kOld);
    // The folders were there beforehand; a leftover from the cancelled entry would appear here as
    // an additional name.
    EXPECT_EQ(game.List(), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt"}));
  }
}

// Every archive kind replaces files that exist, read-only ones included, and leaves
// nothing beside them.
TEST(Replace, ArchivesReplaceExistingFilesCompletely) {
  struct KIND {
    const char* fixture;
    IVornHan* (*factory)();
    const char* file;
    std::string content;
  } kinds[] = {
      {"rgz/good.rgz", CreateRgzHandler, "data/a.txt", "abc"},
      {"zip/nodirs.zip", CreateZipHandler, "a/b/c.txt", "parents made on the way"},
      {"7z/lzma2_solid.7z", Create7ZipHandler, "data/a.txt", "abc"},
  };
  for (const KIND& kind : kinds) {
    CGameFolder game("replace-archive");
    // Makes the parent folder by cutting the path at its last "\": for "a/b/c.txt", Game() yields
    // a path ending in "\a\b\c.txt", and "\a\b" remains.
    ASSERT_TRUE(CreateFolderPath(game.Game(kind.file).substr(0, game.Game(kind.file).rfind('\\')).c_str()));
    ASSERT_TRUE(WriteWholeFile(game.Game(kind.file), kOld));
    SetFileAttributesA(game.Game(kind.file).c_str(), FILE_ATTRIBUTE_READONLY);
    CRecordingSink sink;
    ASSERT_TRUE(ApplyFixture(kind.factory, kind.fixture, 0, &sink)) << kind.fixture << "\n" << sink.All();
    EXPECT_EQ(Content(game, kind.file), kind.content) << kind.fixture;
    for (const std::string& name : game.List()) {
      // Looks for the mark of a temporary name instead of comparing the whole listing, so further
      // files unpacked from the archive do not disturb the test.
      EXPECT_EQ(name.find("~new"), std::string::npos) << kind.fixture << " left " << name;
    }
  }
}

TEST(FileReplace, NewFileIsTheTargetAndAbandonRemovesIt) {
  CTestFolder folder("file-replace");
  std::string target = folder.File("x.bin");
  {
    CFileReplace replace;
    CStreamRef stream;
    // Begun with the read-only attribute, so this also covers abandoning a file that is to become
    // read-only.
    ASSERT_TRUE(replace.Begin(target.c_str(), FILE_ATTRIBUTE_READONLY, 0, stream.put()));
    EXPECT_TRUE(stream->WriteExact("new", 3));
    // The test lets go of the stream before Abandon, and before Commit below, since an open handle
    // can keep Windows from deleting or renaming the file.
    stream = CStreamRef();
    replace.Abandon();
  }
  EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);

  ASSERT_TRUE(WriteWholeFile(target, kOld));
  {
    CFileReplace replace;
    CStreamRef stream;
    ASSERT_TRUE(replace.Begin(target.c_str(), FILE_ATTRIBUTE_NORMAL, 0, stream.put()));
    EXPECT_TRUE(stream->WriteExact("new", 3));
    stream = CStreamRef();
    std::string old;
    EXPECT_TRUE(ReadWholeFile(target, &old));
    EXPECT_EQ(old, kOld);  // untouched until the commit
    EXPECT_TRUE(replace.Commit());
  }
  std::string now;
  EXPECT_TRUE(ReadWholeFile(target, &now));
  EXPECT_EQ(now, "new");

  CStreamRef stream;
  CFileReplace replace;
  // Begin does not make missing parent folders; the caller has to create them first. The last
  // error is read directly afterwards, before another call can change it.
  EXPECT_FALSE(replace.Begin(folder.File("missing\\x.bin").c_str(), FILE_ATTRIBUTE_NORMAL, 0, stream.put()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  CreateDirectoryA(folder.File("dir").c_str(), nullptr);
  // A folder in the target's place is refused at Begin, before any content is written. The same
  // object is used again after the failed Begin above.
  EXPECT_FALSE(replace.Begin(folder.File("dir").c_str(), FILE_ATTRIBUTE_NORMAL, 0, stream.put()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
