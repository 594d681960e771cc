// Names in the double-byte code pages of the launcher's Japanese and Chinese players,
// where the second byte of many characters is "\" (0x5C) or "|" (0x7C). ctest runs this
// program twice, with LC_ALL=ja_JP.UTF-8 (code page 932) and LC_ALL=zh_TW.UTF-8 (950);
// under any other code page it skips.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "patcher/handlers/archive_path.h"
#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/rgz_reader.h"
#include "patcher/handlers/tests/archive_test_support.h"
#include "patcher/patch_list.h"
#include "patcher/tests/served_section.h"
#include "support/charset.h"
#include "support/file_stream.h"
#include "support/path.h"
#include "support/stream.h"

namespace {

// Per code page: the fixtures' names, and characters whose second byte is 0x5C and 0x7C.
struct CODEPAGE {
  UINT id;
  const char* suffix;
  std::vector<std::wstring> files;  // as the fixtures hold them, "/" separated
  std::vector<std::wstring> folders;
  const wchar_t* backslashChar;     // second byte 0x5C
  const wchar_t* barChar;           // second byte 0x7C
};

const CODEPAGE kCodePages[] = {
    {932, "932", {L"data/\u8868\u793a.txt", L"data/\u30dd\u30b9\u30bf\u30fc.txt", L"\u30bd\u30d5\u30c8/\u5341.txt"},
     {L"data", L"\u30bd\u30d5\u30c8"}, L"\u8868", L"\u30dd"},
    {950, "950", {L"data/\u8a31\u529f.txt", L"data/\u56db\u5e06.txt", L"\u8a31\u529f/\u5341.txt"},
     {L"data", L"\u8a31\u529f"}, L"\u8a31", L"\u56db"},
};

std::string Ansi(const std::wstring& text) {
  char buffer[512];
  BOOL defaulted = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, buffer,
                              sizeof(buffer), nullptr, &defaulted);
  EXPECT_TRUE(n > 0 && !defaulted) << "not in the code page";
  return n > 0 ? buffer : "";
}

std::wstring Windows(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// The content the fixture script gives each file: "content of " and the name in UTF-8.
std::string ContentOf(const std::wstring& name) {
  char utf8[512];
  WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, utf8, sizeof(utf8), nullptr, nullptr);
  return std::string("content of ") + utf8;
}

std::string ReadWide(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[4096];
  DWORD got = 0;
  ReadFile(file, buffer, sizeof(buffer), &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

class DoubleByteNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const CODEPAGE& page : kCodePages) {
      if (page.id == GetACP()) cp_ = &page;
    }
    if (!cp_) {
      GTEST_SKIP() << "code page " << GetACP() << " is not 932 or 950: run with LC_ALL=ja_JP.UTF-8 "
                   << "or zh_TW.UTF-8";
    }
    // Wine names the Linux files in the encoding of the Linux locale of the same name.
    CTestFolder probe("dbcs-probe");
    std::wstring folder = std::wstring(probe.Path().begin(), probe.Path().end()) + L"\\" +
                          cp_->backslashChar;
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
      GTEST_SKIP() << "Wine cannot make a file with a non-ASCII name (error " << GetLastError()
                   << "): the Linux locale of LC_ALL is missing (LOCPATH)";
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::string Fixture(const char* stem, const char* extension) const {
    return std::string("dbcs/") + stem + "_" + cp_->suffix + "." + extension;
  }

  const CODEPAGE* cp_ = nullptr;
};

TEST_F(DoubleByteNames, PathHelpersWalkByCharacter) {
  std::string backslashChar = Ansi(cp_->backslashChar);
  std::string barChar = Ansi(cp_->barChar);
  ASSERT_EQ(backslashChar.size(), 2u);
  ASSERT_EQ(backslashChar[1], '\\');
  ASSERT_EQ(barChar[1], '|');

  std::string name = "data/" + backslashChar + barChar + ".txt";
  EXPECT_TRUE(IsSafeArchivePath(name.c_str())) << name;
  EXPECT_TRUE(IsSafeRgzName(("data\\" + backslashChar + ".txt").c_str()));
  EXPECT_FALSE(HasParentReference((backslashChar + "..").c_str()));
  EXPECT_TRUE(HasParentReference((backslashChar + "\\..").c_str()));

  std::string path = "a\\" + backslashChar;
  EXPECT_EQ(FindLastAnsiChar(path.c_str(), '\\'), path.c_str() + 1);
  std::string replaced = backslashChar + "\\" + barChar;
  ReplaceAnsiChar(&replaced[0], '\\', '/');
  EXPECT_EQ(replaced, backslashChar + "/" + barChar);

  char object[64];
  ASSERT_TRUE(ObjectName(("C:\\" + backslashChar + "\\X").c_str(), false, object, sizeof(object)));
  EXPECT_EQ(std::string(object), "c:!" + backslashChar + "!x");

  // Ill-formed text (a lead byte before "/" or at the end) is no name at all.
  EXPECT_FALSE(IsSafeArchivePath((backslashChar.substr(0, 1) + "/x").c_str()));
  EXPECT_FALSE(IsSafeArchivePath(("x" + backslashChar.substr(0, 1)).c_str()));
}

TEST_F(DoubleByteNames, CreateFolderPathMakesEveryLevel) {
  CTestFolder root("dbcs-folders");
  std::wstring nested = cp_->backslashChar + std::wstring(L"\\") + cp_->barChar + L"\\" +
                        cp_->backslashChar;
  std::string path = root.Path() + "\\" + Ansi(nested);
  EXPECT_TRUE(CreateFolderPath(path.c_str())) << GetLastError();
  DWORD attributes = GetFileAttributesA(path.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

// Names stored as UTF-8 and in the code page (ZIP), as UTF-16 (7z) and in the code page
// (RGZ): every entry lands under its own name, with its own content.
TEST_F(DoubleByteNames, ArchivesOfEveryKindKeepTheirNames) {
  struct KIND {
    std::string fixture;
    IVornHan* (*factory)();
  } kinds[] = {
      {Fixture("utf8", "zip"), CreateZipHandler},
      {Fixture("ansi", "zip"), CreateZipHandler},
      {Fixture("names", "7z"), Create7ZipHandler},
      {Fixture("names", "rgz"), CreateRgzHandler},
  };
  for (const KIND& kind : kinds) {
    CGameFolder game("dbcs-archive");
    CRecordingSink sink;
    EXPECT_TRUE(ApplyFixture(kind.factory, kind.fixture.c_str(), 0, &sink))
        << kind.fixture << "\n" << sink.All();
    EXPECT_TRUE(sink.Errors().empty()) << kind.fixture << "\n" << sink.All();
    for (const std::wstring& file : cp_->files) {
      EXPECT_EQ(ReadWide(Windows(file)), ContentOf(file)) << kind.fixture;
    }
    for (const std::wstring& folder : cp_->folders) {
      DWORD attributes = GetFileAttributesW(folder.c_str());
      EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
          << kind.fixture;
    }
    EXPECT_TRUE(game.Outside().empty()) << kind.fixture;
  }
}

TEST_F(DoubleByteNames, ArchiveDeletionFindsTheNames) {
  CGameFolder game("dbcs-delete");
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, Fixture("utf8", "zip").c_str(), 0, &sink)) << sink.All();
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, Fixture("ansi", "zip").c_str(), HANFLAG_DELETE, &sink))
      << sink.All();
  for (const std::wstring& file : cp_->files) {
    EXPECT_EQ(GetFileAttributesW(Windows(file).c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(DoubleByteNames, IllFormedNameIsRefused) {
  CGameFolder game("dbcs-illformed");
  CRecordingSink sink;
  EXPECT_FALSE(ApplyFixture(CreateZipHandler, "dbcs/illformed.zip", 0, &sink));
  ASSERT_EQ(sink.Errors().size(), 1u) << sink.All();
  EXPECT_EQ(sink.Errors()[0].rfind("ProcessFailed 53 ", 0), 0u) << sink.All();
  EXPECT_EQ(game.List(), std::vector<std::string>{"harmless.txt"});
  EXPECT_TRUE(game.Outside().empty());
}

TEST_F(DoubleByteNames, CopyHandlerWritesTheName) {
  CGameFolder game("dbcs-copy");
  std::wstring name = cp_->backslashChar + std::wstring(cp_->barChar) + L".txt";
  CRecordingSink sink;
  EXPECT_TRUE(ApplyBytes(CreateCopyHandler, "copied", Ansi(name).c_str(), 0, &sink)) << sink.All();
  EXPECT_EQ(ReadWide(name), "copied");
  EXPECT_TRUE(ApplyBytes(CreateCopyHandler, "", Ansi(name).c_str(), HANFLAG_DELETE, &sink));
  EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The list entry keeps its characters: "\" becomes "/" only where it is a character.
TEST_F(DoubleByteNames, PatchListNamesKeepTheirCharacters) {
  std::string base = Ansi(cp_->backslashChar + std::wstring(L"\u5341") + L".txt");
  std::string text = "1 data\\" + base + "\n";
  CPatchList list;
  uint32_t errorLine = 0;
  ASSERT_EQ(ParsePatchListText(&text[0], text.size(), 0, &list, &errorLine), PatchListResult::Ok);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(std::string(list.Items()[0].name), "data/" + base);
  EXPECT_EQ(std::string(PatchBaseName(list.Items()[0].name)), base);
}

}  // namespace

// A list entry of such a name is asked of the server as the name's characters (UTF-8,
// percent-escaped, as a server that stores UTF-8 names serves them) and lands under
// the same name in the game folder.
TEST_F(DoubleByteNames, ServedFileOfThatNameIsFetchedAndWritten) {
  // Both code pages run at once: each has a folder of its own, here and on the server.
  const std::string folder = std::string("dbcs-served-") + cp_->suffix;
  CGameFolder game(folder.c_str());
  const std::wstring name = cp_->backslashChar + std::wstring(L"\u5341.txt");
  const std::string ansi = Ansi(name);
  std::string line = RunServedSection(folder, "1 " + ansi + "\n", {{ansi, "served under its own name"}}, 0);
  EXPECT_NE(line.find("SectionComplete(1)"), std::string::npos) << line;
  const std::string target = game.Game();
  EXPECT_EQ(ReadWide(std::wstring(target.begin(), target.end()) + L"\\" + name), "served under its own name");
}
