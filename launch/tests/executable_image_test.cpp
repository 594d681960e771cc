// The image check on a real build of the launcher stand-in and on damaged copies.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>

#include <functional>
#include <string>

#include "launch/executable_image.h"
#include "launch/self_update.h"
#include "tests/helpers/test_env.h"

namespace {

// A failed read is recorded but does not stop the caller. The size assertion in the first test
// does that before any header is parsed.
std::string LoadProbe() {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(BinaryPath("launch/update_probe_v2.exe"), &bytes));
  return bytes;
}

// The image must hold at least a whole DOS header, since nothing is checked here. Copying into a
// local structure avoids reading through a pointer that may not be aligned.
DWORD NtOffset(const std::string& image) {
  IMAGE_DOS_HEADER dos;
  memcpy(&dos, image.data(), sizeof(dos));
  return static_cast<DWORD>(dos.e_lfanew);
}

// Skips the 4-byte signature and the 20-byte file header: with the NT headers at 0x80, the
// optional header starts at 0x98.
DWORD OptionalOffset(const std::string& image) {
  return NtOffset(image) + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
}

// Overwrites sizeof(T) bytes in place without a bounds check, so the offset must lie inside the
// image. Callers name T explicitly, because a plain constant would otherwise be written as an int
// and spill over a 2-byte field.
template <class T>
void Poke(std::string* image, size_t offset, T value) {
  memcpy(&(*image)[offset], &value, sizeof(value));
}

// The last section with raw data: where a cut download loses its bytes first.
IMAGE_SECTION_HEADER LastSection(const std::string& image) {
  IMAGE_FILE_HEADER header;
  memcpy(&header, image.data() + NtOffset(image) + sizeof(DWORD), sizeof(header));
  // The section table follows the optional header, whose length is taken from the file header and
  // not from a structure size.
  size_t tableAt = OptionalOffset(image) + header.SizeOfOptionalHeader;
  IMAGE_SECTION_HEADER last = {};
  for (WORD i = 0; i < header.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section;
    memcpy(&section, image.data() + tableAt + i * sizeof(section), sizeof(section));
    // Picks the highest file offset, not the last table entry. With offsets 0x400, 0x2000 and 0,
    // the third section has no raw data and the second one stays chosen.
    if (section.PointerToRawData >= last.PointerToRawData) last = section;
  }
  return last;
}

// The damage function edits a copy of the intact image. std::function lets lambdas with and
// without captures stand in one table.
struct IMAGECASE {
  const char* name;
  std::function<void(std::string*)> damage;
  RESULT expected;
};

TEST(ExecutableImage, AcceptsTheBuiltLauncherAndRefusesDamagedCopies) {
  const std::string probe = LoadProbe();
  // Guards the header reads below, and makes sure that the fixed cut to 1024 bytes really shortens
  // the image.
  ASSERT_GT(probe.size(), 4096u);
  // Both offsets come from the intact build and hold for a copy as long as its headers have not
  // moved. headerAt is just past the signature, so headerAt - 4 is the signature itself.
  const DWORD optionalAt = OptionalOffset(probe);
  const DWORD headerAt = NtOffset(probe) + sizeof(DWORD);
  // The results fall into three groups: SUP_E_SHORTREAD when bytes that the headers call for are
  // not there, SUP_E_BADDATA when the contents are no consistent image, SUP_E_NOTSUPPORTED when
  // the image is of the wrong kind. The first bytes count before the length does: the html page
  // has 39 characters, less than a DOS header, and is still bad data, while a bare "MZ" is a short
  // read.
  const IMAGECASE cases[] = {
      {"intact", [](std::string*) {}, SUP_OK},
      {"empty", [](std::string* i) { i->clear(); }, SUP_E_SHORTREAD},
      {"only MZ", [](std::string* i) { i->resize(2); }, SUP_E_SHORTREAD},
      {"cut in the PE header", [&](std::string* i) { i->resize(headerAt + 8); }, SUP_E_SHORTREAD},
      {"headers only", [](std::string* i) { i->resize(1024); }, SUP_E_SHORTREAD},
      {"cut in half", [](std::string* i) { i->resize(i->size() / 2); }, SUP_E_SHORTREAD},
      {"last section cut by one byte",
       [](std::string* i) {
         IMAGE_SECTION_HEADER last = LastSection(*i);
         // Offset plus size is the first byte after the section. For 0x3000 + 0x200 the copy keeps
         // 0x31FF bytes of the 0x3200 needed.
         i->resize(last.PointerToRawData + last.SizeOfRawData - 1);
       },
       SUP_E_SHORTREAD},
      {"last byte missing", [](std::string* i) { i->resize(i->size() - 1); }, SUP_E_SHORTREAD},
      {"text file", [](std::string* i) { *i = std::string(200, 'x'); }, SUP_E_BADDATA},
      {"html error page", [](std::string* i) { *i = "<html><body>404 Not Found</body></html>"; },
       SUP_E_BADDATA},
      {"no PE signature", [&](std::string* i) { Poke<DWORD>(i, headerAt - 4, 0x4550u + 1); },
       SUP_E_BADDATA},
      {"negative header offset", [](std::string* i) { Poke<LONG>(i, 0x3C, -8); }, SUP_E_BADDATA},
      {"header offset past the end", [](std::string* i) { Poke<LONG>(i, 0x3C, 0x7FFFFF00); },
       SUP_E_SHORTREAD},
      {"32-bit machine", [&](std::string* i) { Poke<WORD>(i, headerAt, IMAGE_FILE_MACHINE_I386); },
       SUP_E_NOTSUPPORTED},
      {"a DLL",
       [&](std::string* i) {
         size_t at = headerAt + offsetof(IMAGE_FILE_HEADER, Characteristics);
         WORD flags;
         // The flags are read first and written back with one bit added, so the DLL mark is the
         // sole difference from the accepted image.
         memcpy(&flags, i->data() + at, sizeof(flags));
         Poke<WORD>(i, at, static_cast<WORD>(flags | IMAGE_FILE_DLL));
       },
       SUP_E_NOTSUPPORTED},
      {"console program",
       [&](std::string* i) {
         Poke<WORD>(i, optionalAt + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem),
                    IMAGE_SUBSYSTEM_WINDOWS_CUI);
       },
       SUP_E_NOTSUPPORTED},
      {"32-bit optional header",
       [&](std::string* i) { Poke<WORD>(i, optionalAt, IMAGE_NT_OPTIONAL_HDR32_MAGIC); },
       SUP_E_NOTSUPPORTED},
      {"no sections",
       [&](std::string* i) { Poke<WORD>(i, headerAt + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 0); },
       SUP_E_BADDATA},
      {"entry point outside the image",
       [&](std::string* i) {
         Poke<DWORD>(i, optionalAt + offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint),
                     0xFFFFFFF0u);
       },
       SUP_E_BADDATA},
      {"certificate table past the end",
       [&](std::string* i) {
         // A directory entry is a pair of DWORDs, and the security entry, index 4, starts 32 bytes
         // into the array. Unlike the other directories, its first DWORD is a file offset and not
         // a virtual address.
         size_t at = optionalAt + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                     IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
         // Just 8 of the 0x100 claimed bytes lie inside the file: in a 10000-byte image the table
         // would run from 9992 to 10248.
         Poke<DWORD>(i, at, static_cast<DWORD>(i->size() - 8));
         Poke<DWORD>(i, at + 4, 0x100);
       },
       SUP_E_SHORTREAD},
  };
  for (const IMAGECASE& c : cases) {
    // A fresh copy for each case keeps damage from adding up.
    std::string image = probe;
    c.damage(&image);
    EXPECT_EQ(CheckExecutableImage(image.data(), image.size(), nullptr), c.expected) << c.name;
  }
}

typedef PIMAGE_NT_HEADERS(WINAPI* PFNCHECKSUMMAPPEDFILE)(PVOID, DWORD, PDWORD, PDWORD);

// A file that cannot be opened gives SUP_E_IO, which no test here expects, so a missing file
// cannot pass for a refused one.
RESULT CheckFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SUP_E_IO;
  RESULT result = CheckExecutableFile(file, nullptr);
  CloseHandle(file);
  return result;
}

TEST(ExecutableImage, FileChecksumMustMatchWhenTheHeaderCarriesOne) {
  CTestFolder folder("image_checksum");
  std::string image = LoadProbe();
  const size_t checksumAt = OptionalOffset(image) + offsetof(IMAGE_OPTIONAL_HEADER64, CheckSum);
  // Zero stands for "no checksum recorded", and such an image is accepted without comparing.
  Poke<DWORD>(&image, checksumAt, 0);
  ASSERT_TRUE(WriteWholeFile(folder.File("none.exe"), image));
  EXPECT_EQ(CheckFile(folder.File("none.exe")), SUP_OK);

  HMODULE imagehlp = LoadLibraryA("imagehlp.dll");
  ASSERT_NE(imagehlp, nullptr);
  auto checkSum = reinterpret_cast<PFNCHECKSUMMAPPEDFILE>(
      reinterpret_cast<void*>(GetProcAddress(imagehlp, "CheckSumMappedFile")));
  ASSERT_NE(checkSum, nullptr);
  DWORD inHeader = 0, computed = 0;
  ASSERT_NE(checkSum(&image[0], static_cast<DWORD>(image.size()), &inHeader, &computed), nullptr);
  // Allowed at this point because checkSum, which points into the library, is not called again.
  FreeLibrary(imagehlp);
  // CheckSumMappedFile leaves the checksum field itself out of its sum, so the value stays right
  // after it is written into the image.
  Poke<DWORD>(&image, checksumAt, computed);
  ASSERT_TRUE(WriteWholeFile(folder.File("good.exe"), image));
  EXPECT_EQ(CheckFile(folder.File("good.exe")), SUP_OK);

  // One byte of section data changed: every header still fits, only the sum tells.
  image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 0x5A);
  // XOR with a nonzero value is certain to change the byte, while the header still carries the sum
  // of the good image.
  ASSERT_TRUE(WriteWholeFile(folder.File("damaged.exe"), image));
  EXPECT_EQ(CheckFile(folder.File("damaged.exe")), SUP_E_BADDATA);

  // A file without any bytes gives the same result as the empty buffer in the table above, not an
  // I/O error.
  ASSERT_TRUE(WriteWholeFile(folder.File("empty.exe"), ""));
  EXPECT_EQ(CheckFile(folder.File("empty.exe")), SUP_E_SHORTREAD);
}

TEST(InstallerArgument, OnlyTheExactFormNamesATarget) {
  const std::string longPath(300, 'a');
  // The literals are split after \x01 because a hexadecimal escape takes in all hex digits that
  // follow: "\x01C" would be one character, not the delimiter and a drive letter. The target "259"
  // is a marker for a length check, not a path. A path of 259 characters fits MAX_PATH with its
  // terminator, one of 260 does not.
  struct {
    std::string commandLine;
    const char* target;  // null: a normal start
  } cases[] = {
      {"\"C:\\g\\tovanel.new\" /UPDATE:\x01" "C:\\g\\tovanel.exe\x01", "C:\\g\\tovanel.exe"},
      {"x /UPDATE:\x01" "C:\\a b\\t.exe\x01", "C:\\a b\\t.exe"},
      {"x /UPDATE:\x01" "C:\\g\\tovanel.exe", nullptr},           // no closing byte
      {"x /UPDATE:\x01" "C:\\g\\tovanel.exe\x01 more", nullptr},  // closing byte not last
      {"x /UPDATE:\x01\x01", nullptr},                            // empty path
      {"x /UPDATE:\x01", nullptr},
      {"x /UPDATE:C:\\g\\tovanel.exe\x01", nullptr},              // no opening byte
      {"x /update:\x01" "C:\\g\\tovanel.exe\x01", nullptr},       // letter case
      {"x /UPDATE:\x01" "C:\\a\x01" "b\x01", nullptr},            // delimiter inside
      {"x /UPDATE:\x01" + longPath + "\x01", nullptr},
      {"x /UPDATE:\x01" + std::string(259, 'b') + "\x01", "259"},
      {"x /UPDATE:\x01" + std::string(260, 'b') + "\x01", nullptr},
  };
  for (const auto& c : cases) {
    char target[MAX_PATH] = "unchanged";
    bool found = FindInstallerTarget(c.commandLine.c_str(), target, sizeof(target));
    EXPECT_EQ(found, c.target != nullptr) << c.commandLine;
    // Without a target there is no text to compare, and a wrong found has already been reported
    // above.
    if (!c.target || !found) continue;
    if (strcmp(c.target, "259") == 0)
      EXPECT_EQ(strlen(target), 259u);
    else
      EXPECT_STREQ(target, c.target);
  }
}

}  // namespace
