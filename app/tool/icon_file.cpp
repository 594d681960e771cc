/*
 * Turns icon and cursor files into pictures in the form resources use, and builds and reads the
 * group directory that refers to them by number. ParseIconFile checks the directory and the place
 * of an image before reading it, then takes its size and depth from DescribeImage. The caller
 * gives the pictures numbers and passes both to BuildIconGroup; IconGroupNumbers gets such numbers
 * back out of a finished group.
 */
#include "app/tool/icon_file.h"

#include <string.h>

#include "app/tool/byte_string.h"

namespace {

// The file's directory and the group resource share their 6-byte header; the entries
// differ: 16 bytes in a file (ending with the image's offset), 14 in a group (ending
// with the picture's number).
constexpr size_t kHeaderSize = 6;
constexpr size_t kFileEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
constexpr WORD kIconType = 1;
constexpr WORD kCursorType = 2;

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores its numbers high byte first, unlike the other fields here, so ReadDword would not do:
// 00 00 01 00 is 256.
DWORD BigEndian(const std::string& bytes, size_t at) {
  DWORD value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Size, planes and bit count from the image itself: a BITMAPINFOHEADER, or a PNG's
// IHDR (always 32 bits with alpha as the system reads it).
bool DescribeImage(const std::string& image, ICONPICTURE* picture, DWORD* width, DWORD* height) {
  // The 8-byte signature is followed by the IHDR chunk of 25: length 4, type 4, data 13, checksum
  // 4. That puts the type at 12, the width at 16 and the height at 20.
  if (image.size() >= 8 + 25 && memcmp(image.data(), kPngSignature, 8) == 0 &&
      image.compare(12, 4, "IHDR") == 0) {
    *width = BigEndian(image, 16);
    *height = BigEndian(image, 20);
    picture->planes = 1;
    picture->bitCount = 32;
    return true;
  }
  if (image.size() < sizeof(BITMAPINFOHEADER) || ReadDword(image, 0) < sizeof(BITMAPINFOHEADER)) return false;
  *width = ReadDword(image, 4);
  *height = ReadDword(image, 8) / 2;  // colour and mask, one above the other
  picture->planes = ReadWord(image, 12);
  picture->bitCount = ReadWord(image, 14);
  return true;
}

}  // namespace

// On false, problem names the reason and out may already hold the pictures before the bad one.
bool ParseIconFile(const std::string& bytes, bool cursor, ICONFILE* out, const char** problem) {
  out->cursor = cursor;
  out->pictures.clear();
  const WORD type = cursor ? kCursorType : kIconType;
  if (bytes.size() < kHeaderSize || ReadWord(bytes, 0) != 0 || ReadWord(bytes, 2) != type) {
    *problem = cursor ? "not a cursor file" : "not an icon file";
    return false;
  }
  const WORD count = ReadWord(bytes, 4);
  // A file of 38 bytes has room for (38 - 6) / 16 = 2 entries, so a count of 3 is refused.
  if (count == 0 || count > (bytes.size() - kHeaderSize) / kFileEntrySize) {
    *problem = "its directory of images is empty or cut";
    return false;
  }
  for (WORD i = 0; i < count; ++i) {
    const size_t entry = kHeaderSize + i * kFileEntrySize;
    const DWORD size = ReadDword(bytes, entry + 8);
    const DWORD offset = ReadDword(bytes, entry + 12);
    // Subtracting avoids a 32-bit sum that could wrap: offset 0x10 plus size 0xFFFFFFF8 would give
    // 8. The offset is tested first, so the difference cannot go below zero.
    if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
      *problem = "an image lies outside the file";
      return false;
    }
    const std::string image = bytes.substr(offset, size);
    ICONPICTURE picture = {};
    DWORD width = 0, height = 0;
    if (!DescribeImage(image, &picture, &width, &height) || width == 0 || height == 0 ||
        width > 256 || height > 256) {
      *problem = "an image is neither a bitmap nor a PNG of at most 256 x 256 pixels";
      return false;
    }
    if (cursor) {
      // A cursor picture starts with its hot spot; the group counts colour and mask rows.
      picture.bytes.reserve(4 + image.size());
      // In a cursor file these two words of the entry are the hot spot; in an icon file the same
      // places hold planes and bit count.
      AppendWord(&picture.bytes, ReadWord(bytes, entry + 4));
      AppendWord(&picture.bytes, ReadWord(bytes, entry + 6));
      picture.bytes += image;
      picture.width = static_cast<WORD>(width);
      picture.height = static_cast<WORD>(height * 2);
    } else {
      picture.bytes = image;
      // Copied as stored, since file and group both write 256 as 0 in these single bytes.
      picture.width = static_cast<BYTE>(bytes[entry]);
      picture.height = static_cast<BYTE>(bytes[entry + 1]);
      picture.colours = static_cast<BYTE>(bytes[entry + 2]);
      // The file's own planes and bit count, where it gives them.
      if (ReadWord(bytes, entry + 4) != 0) picture.planes = ReadWord(bytes, entry + 4);
      if (ReadWord(bytes, entry + 6) != 0) picture.bitCount = ReadWord(bytes, entry + 6);
    }
    out->pictures.push_back(std::move(picture));
  }
  return true;
}

// numbers needs at least one element per picture, in the same order; its length is not checked.
std::string BuildIconGroup(const ICONFILE& file, const std::vector<WORD>& numbers) {
  std::string group;
  AppendWord(&group, 0);
  AppendWord(&group, file.cursor ? kCursorType : kIconType);
  AppendWord(&group, static_cast<WORD>(file.pictures.size()));
  for (size_t i = 0; i < file.pictures.size(); ++i) {
    const ICONPICTURE& picture = file.pictures[i];
    if (file.cursor) {
      AppendWord(&group, picture.width);
      AppendWord(&group, picture.height);
    } else {
      group.push_back(static_cast<char>(picture.width));
      group.push_back(static_cast<char>(picture.height));
      group.push_back(static_cast<char>(picture.colours));
      group.push_back(0);
    }
    AppendWord(&group, picture.planes);
    AppendWord(&group, picture.bitCount);
    // For a cursor this length includes the 4 bytes of hot spot.
    AppendDword(&group, static_cast<DWORD>(picture.bytes.size()));
    AppendWord(&group, numbers[i]);
  }
  return group;
}

// Serves both kinds, as the number sits at offset 12 of an entry in either. A malformed group
// gives an empty list.
std::vector<WORD> IconGroupNumbers(const std::string& group) {
  std::vector<WORD> numbers;
  if (group.size() < kHeaderSize || ReadWord(group, 0) != 0) return numbers;
  const WORD count = ReadWord(group, 4);
  if (count > (group.size() - kHeaderSize) / kGroupEntrySize) return numbers;
  // The second entry's number, for example, is at 6 + 14 + 12 = 32.
  for (WORD i = 0; i < count; ++i) numbers.push_back(ReadWord(group, kHeaderSize + i * kGroupEntrySize + 12));
  return numbers;
}
