#pragma once
// Window regions from the pixels of a bitmap: the outline of a skin image.
#include <windows.h>

enum RegionMode {
  REGION_REMOVE_KEY = 0,  // the region loses every pixel of the key colour
  REGION_KEY_ONLY = 1,    // the region becomes exactly the pixels of the key colour
};

// Narrows region by the pixels of bitmap whose 24-bit colour equals key (a COLORREF;
// an 8-bit alpha bitmap reads as grey, so alpha 255 is RGB(255, 255, 255)). False when
// a GDI call fails; region is then unchanged.
bool RegionFromBitmap(HRGN region, HBITMAP bitmap, COLORREF key, RegionMode mode);
