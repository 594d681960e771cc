#pragma once
// Where skin images, cursors and sounds come from: a resource of the executable
// first, else a file of the skin folder ("SkinDirectory") below the executable's
// folder. A built-in resource always wins over a file of the same name.
#include <windows.h>
#include <stddef.h>

// "<executable folder>\<SkinDirectory>\<name>.<extension>" (without a skin directory
// "<executable folder>\<name>.<extension>"); only the name is lower-cased. False with
// ERROR_BUFFER_OVERFLOW when it does not fit in size (at most MAX_PATH).
bool BuildSkinFilePath(const char* name, const char* extension, char* path, size_t size);

// The image "name": the "PNG" resource, else the skin file "name.png". Null when
// neither decodes; the caller owns the bitmap.
HBITMAP LoadSkinImage(const char* name);
// LoadSkinImage for an image that must fit within limit: *size is the size the found
// image's header claims ({0, 0} without one), and an image larger than limit is
// refused (null) before its pixels are decoded.
HBITMAP LoadSkinImageWithin(const char* name, SIZE limit, SIZE* size);

// An image and its outline by "SkinTransparencyType": 0 the image less its magenta
// (255, 0, 255) pixels, 1 exactly its pixels of alpha 255, other values no region
// (the image is rectangular). The caller owns both; both are null without an image.
struct SKINIMAGE {
  HBITMAP bitmap;
  HRGN region;
};
SKINIMAGE LoadSkinShapedImage(const char* name);
// LoadSkinShapedImage for an image that must fit within limit: *size is the size the
// found image's header claims ({0, 0} without one), and an image larger than limit
// is refused (both null) before its pixels are decoded.
SKINIMAGE LoadSkinShapedImageWithin(const char* name, SIZE limit, SIZE* size);

// The cursor resource "name", else the skin file "name.cur"; null when neither loads.
HCURSOR LoadSkinCursor(const char* name);
// Gives the whole class of window the cursor "name"; a missing cursor changes nothing.
void SetSkinClassCursor(HWND window, const char* name);
