#include "ui/skin_files.h"

#include <limits.h>
#include <stdio.h>

#include "config/config_keys.h"
#include "support/path.h"
#include "support/text.h"
#include "ui/png_bitmap.h"
#include "ui/skin_region.h"

namespace {

constexpr int kTransparencyKeyColour = 0;
constexpr int kTransparencyAlpha = 1;
constexpr COLORREF kKeyColour = RGB(255, 0, 255);
constexpr COLORREF kOpaqueAlpha = RGB(255, 255, 255);

// No limit: every size a bitmap can have.
constexpr SIZE kAnySize = {INT_MAX, INT_MAX};

bool IsBeyond(SIZE size, SIZE limit) { return size.cx > limit.cx || size.cy > limit.cy; }

// The built-in image, else the skin file; *size as LoadPngBitmapWithin gives it. A
// built-in image too large for the limit is refused, not replaced by the file.
HBITMAP LoadImageAndAlpha(const char* name, HBITMAP* alpha, SIZE limit, SIZE* size) {
  HBITMAP bitmap = LoadPngBitmapWithin(GetModuleHandleA(nullptr), name, 0, limit, size, alpha);
  if (bitmap || IsBeyond(*size, limit)) return bitmap;
  char path[MAX_PATH];
  *size = SIZE{0, 0};
  if (!BuildSkinFilePath(name, "png", path, sizeof(path))) return nullptr;
  return LoadPngBitmapWithin(nullptr, path, PNGLOAD_FROMFILE, limit, size, alpha);
}

}  // namespace

bool BuildSkinFilePath(const char* name, const char* extension, char* path, size_t size) {
  char lowerName[MAX_PATH];
  if (!CopyChecked(lowerName, name, sizeof(lowerName))) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  ToLower(lowerName);
  const char* directory = GetSkinDirectory();
  char relative[MAX_PATH];
  // With the directory "Skin", the name "START" becomes "Skin\start"; ModulePath receives the
  // extension separately.
  int length = directory[0] ? snprintf(relative, sizeof(relative), "%s\\%s", directory, lowerName)
                            : snprintf(relative, sizeof(relative), "%s", lowerName);
  // snprintf returns the length the whole text would have had, so a value that reaches the buffer
  // size means it was cut.
  if (length < 0 || static_cast<size_t>(length) >= sizeof(relative) || size > MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  return ModulePath(nullptr, path, size, relative, extension);
}

HBITMAP LoadSkinImage(const char* name) {
  SIZE size;
  return LoadSkinImageWithin(name, kAnySize, &size);
}

HBITMAP LoadSkinImageWithin(const char* name, SIZE limit, SIZE* size) {
  return LoadImageAndAlpha(name, nullptr, limit, size);
}

SKINIMAGE LoadSkinShapedImage(const char* name) {
  SIZE size;
  return LoadSkinShapedImageWithin(name, kAnySize, &size);
}

SKINIMAGE LoadSkinShapedImageWithin(const char* name, SIZE limit, SIZE* size) {
  const int type = GetSkinTransparencyType();
  HBITMAP alpha = nullptr;
  SKINIMAGE image = {LoadImageAndAlpha(name, type == kTransparencyAlpha ? &alpha : nullptr, limit, size), nullptr};
  BITMAP bitmap;
  if (image.bitmap && (type == kTransparencyKeyColour || type == kTransparencyAlpha) &&
      GetObjectA(image.bitmap, sizeof(bitmap), &bitmap)) {
    image.region = CreateRectRgn(0, 0, bitmap.bmWidth, bitmap.bmHeight);
    bool shaped = image.region && (type == kTransparencyKeyColour
                                       ? RegionFromBitmap(image.region, image.bitmap, kKeyColour, REGION_REMOVE_KEY)
                                       : RegionFromBitmap(image.region, alpha, kOpaqueAlpha, REGION_KEY_ONLY));
    if (!shaped && image.region) {
      DeleteObject(image.region);
      image.region = nullptr;
    }
  }
  if (alpha) DeleteObject(alpha);
  return image;
}

HCURSOR LoadSkinCursor(const char* name) {
  HCURSOR cursor = LoadCursorA(GetModuleHandleA(nullptr), name);
  if (cursor) return cursor;
  char path[MAX_PATH];
  if (!BuildSkinFilePath(name, "cur", path, sizeof(path))) return nullptr;
  return LoadCursorFromFileA(path);
}

void SetSkinClassCursor(HWND window, const char* name) {
  if (!window) return;
  HCURSOR cursor = LoadSkinCursor(name);
  if (cursor) SetClassLongPtrA(window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
}
