#pragma once
// Skin images as GDI bitmaps: a PNG from a "PNG" resource or a file, decoded and
// turned into a 24-bit colour bitmap and, on request, an 8-bit alpha bitmap.
#include <windows.h>
#include <stdint.h>

// The name is a file path; the module must be null.
constexpr uint32_t PNGLOAD_FROMFILE = 0x10;
// DIB sections instead of bitmaps compatible with the screen.
constexpr uint32_t PNGLOAD_DIBSECTION = 0x2000;

// Without PNGLOAD_FROMFILE the name is a resource of type "PNG" in the module. Bytes
// after the image's end are allowed. Returns the colour bitmap, or null with the
// Windows last error of the parameter, file or resource step that failed (an image
// that does not decode leaves the error unspecified). With alpha given, *alpha gets the
// alpha bitmap (possibly null) whenever the screen's device context could be had;
// otherwise it is left alone, so set it to null beforehand. Both bitmaps belong to the
// caller (DeleteObject).
HBITMAP LoadPngBitmap(HMODULE module, const char* name, uint32_t flags, HBITMAP* alpha);

// LoadPngBitmap for an image that must fit within limit: the size its header claims is
// read first and stored in *size ({0, 0} when the header cannot be read); an image
// wider or taller than limit is refused with null before any of its pixels are
// decoded (the last error is then ERROR_INVALID_DATA).
HBITMAP LoadPngBitmapWithin(HMODULE module, const char* name, uint32_t flags, SIZE limit, SIZE* size,
                            HBITMAP* alpha);
