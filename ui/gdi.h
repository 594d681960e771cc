#pragma once
// Owners of GDI objects and device contexts: each releases its object in the way that
// object needs (DeleteObject, DeleteDC, ReleaseDC, restoring a selection) on every
// path. None of them can be copied.
#include <windows.h>

// A pen, brush, bitmap, font or region, deleted with DeleteObject.
template <class T>
class CGdiObject {
 public:
  CGdiObject() = default;
  explicit CGdiObject(T object) : object_(object) {}
  ~CGdiObject() { reset(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  CGdiObject(CGdiObject&& other) noexcept : object_(other.release()) {}
  CGdiObject& operator=(CGdiObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  void reset(T object = nullptr) {
    if (object_) DeleteObject(object_);
    object_ = object;
  }
  T release() {
    T object = object_;
    object_ = nullptr;
    return object;
  }
  T get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T object_ = nullptr;
};

typedef CGdiObject<HBITMAP> CBitmap;
typedef CGdiObject<HBRUSH> CBrush;
typedef CGdiObject<HFONT> CFont;
typedef CGdiObject<HRGN> CRegion;

// A memory context compatible with another, deleted with DeleteDC.
class CMemoryDC {
 public:
  explicit CMemoryDC(HDC compatible) : dc_(CreateCompatibleDC(compatible)) {}
  ~CMemoryDC() {
    if (dc_) DeleteDC(dc_);
  }
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HDC dc_;
};

// The context of a window (GetDC), given back with ReleaseDC.
class CWindowDC {
 public:
  explicit CWindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~CWindowDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  CWindowDC(const CWindowDC&) = delete;
  CWindowDC& operator=(const CWindowDC&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// Selects an object into a context and puts the previous one back on scope exit.
// Selecting nothing (a null object) leaves the context as it is.
class CSelectObject {
 public:
  CSelectObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
  ~CSelectObject() {
    if (previous_) SelectObject(dc_, previous_);
  }
  CSelectObject(const CSelectObject&) = delete;
  CSelectObject& operator=(const CSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// SaveDC on construction, RestoreDC on scope exit.
class CSavedDC {
 public:
  explicit CSavedDC(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
  ~CSavedDC() {
    if (saved_) RestoreDC(dc_, saved_);
  }
  CSavedDC(const CSavedDC&) = delete;
  CSavedDC& operator=(const CSavedDC&) = delete;

 private:
  HDC dc_;
  int saved_;
};
