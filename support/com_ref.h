#pragma once
// Holds one COM reference; Release on scope exit.
#include <windows.h>
#include <unknwn.h>

template <class T>
class CComRef {
 public:
  CComRef() = default;
  explicit CComRef(T* p) : p_(p) {}  // adopts a reference
  ~CComRef() { Reset(); }
  CComRef(const CComRef&) = delete;
  CComRef& operator=(const CComRef&) = delete;
  CComRef(CComRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  CComRef& operator=(CComRef&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }

  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: the old reference is released first.
  T** put() {
    Reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  // Another interface of the same object.
  template <class U>
  HRESULT As(REFIID iid, CComRef<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, out->putVoid());
  }

 private:
  T* p_ = nullptr;
};
