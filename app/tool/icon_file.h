#pragma once
// Icon (.ico) and cursor (.cur) files turned into the resources that LoadIcon and
// LoadCursor read: one picture resource per image of the file (RT_ICON, or RT_CURSOR
// with the hot spot in front of the image) and a group resource that lists them
// (RT_GROUP_ICON, RT_GROUP_CURSOR), naming each picture by its number.
#include <windows.h>

#include <string>
#include <vector>

struct ICONPICTURE {
  std::string bytes;  // the picture resource as stored
  WORD width;         // group entry: pixels; for icons 0 stands for 256
  WORD height;        // pixels; for cursors twice the image (colour and mask)
  BYTE colours;       // icons only: palette size, 0 above 8 bits
  WORD planes;
  WORD bitCount;
};

struct ICONFILE {
  bool cursor = false;
  std::vector<ICONPICTURE> pictures;
};

// Reads the bytes of an .ico file (cursor false) or a .cur file (cursor true). False,
// with *problem set to a short static text, when they are not such a file or an image
// is neither a device-independent bitmap nor a PNG.
bool ParseIconFile(const std::string& bytes, bool cursor, ICONFILE* out, const char** problem);

// The group resource listing the file's pictures under the numbers given (one per
// picture, in order).
std::string BuildIconGroup(const ICONFILE& file, const std::vector<WORD>& numbers);

// The picture numbers that a group resource lists; none when it is not one.
std::vector<WORD> IconGroupNumbers(const std::string& group);
