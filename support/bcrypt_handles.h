#pragma once
// Owners of BCrypt's algorithm providers and keys, each released on every path.
#include <windows.h>
#include <bcrypt.h>

class CBCryptAlgorithm {
 public:
  explicit CBCryptAlgorithm(const wchar_t* name) {
    if (BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0) < 0) handle_ = nullptr;
  }
  ~CBCryptAlgorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  CBCryptAlgorithm(const CBCryptAlgorithm&) = delete;
  CBCryptAlgorithm& operator=(const CBCryptAlgorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class CBCryptKey {
 public:
  CBCryptKey() = default;
  ~CBCryptKey() { Reset(); }
  CBCryptKey(const CBCryptKey&) = delete;
  CBCryptKey& operator=(const CBCryptKey&) = delete;
  void Reset() {
    if (handle_) BCryptDestroyKey(handle_);
    handle_ = nullptr;
  }
  BCRYPT_KEY_HANDLE* put() {
    Reset();
    return &handle_;
  }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};
