/*
 * Finds skin images and cursors by name, first among the executable's resources and then in the
 * skin folder, and works out the outline of an image. Both kinds of file go through
 * BuildSkinFilePath. LoadSkinShapedImage adds a region built from the colours or the alpha
 * channel, as the configured transparency type asks.
 */
#include "ui/skin_files.h"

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

HBITMAP LoadImageAndAlpha(const char* name, HBITMAP* alpha) {
  HBITMAP bitmap = LoadPngBitmap(GetModuleHandleA(nullptr), name, 0, alpha);
  if (bitmap) return bitmap;
  char path[MAX_PATH];
  // Reached only when no resource of that name could be loaded.
  if (!BuildSkinFilePath(name, "png", path, sizeof(path))) return nullptr;
  return LoadPngBitmap(nullptr, path, PNGLOAD_FROMFILE, alpha);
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

HBITMAP LoadSkinImage(const char* name) { return LoadImageAndAlpha(name, nullptr); }

SKINIMAGE LoadSkinShapedImage(const char* name) {
  const int type = GetSkinTransparencyType();
  HBITMAP alpha = nullptr;
  // The alpha bitmap is asked for only when the outline depends on it.
  SKINIMAGE image = {LoadImageAndAlpha(name, type == kTransparencyAlpha ? &alpha : nullptr), nullptr};
  BITMAP size;
  if (image.bitmap && (type == kTransparencyKeyColour || type == kTransparencyAlpha) &&
      GetObjectA(image.bitmap, sizeof(size), &size)) {
    // The full rectangle is the starting point for type 0, from which the key colour is cut. For
    // type 1 its content is replaced altogether.
    image.region = CreateRectRgn(0, 0, size.bmWidth, size.bmHeight);
    bool shaped = image.region && (type == kTransparencyKeyColour
                                       ? RegionFromBitmap(image.region, image.bitmap, kKeyColour, REGION_REMOVE_KEY)
                                       : RegionFromBitmap(image.region, alpha, kOpaqueAlpha, REGION_KEY_ONLY));
    // A half-finished outline is dropped and the image then counts as rectangular. This also
    // covers type 1 when no alpha bitmap came back, as RegionFromBitmap refuses null.
    if (!shaped && image.region) {
      DeleteObject(image.region);
      image.region = nullptr;
    }
  }
  // The alpha bitmap served only to build the region and does not leave this function.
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
