#pragma once
// Fixed buffers for passwords and what is derived from them: wiped when they go away,
// in a way the compiler cannot drop.
#include <windows.h>
#include <stddef.h>

template <size_t N>
class CSecretBuffer {
 public:
  CSecretBuffer() { data_[0] = '\0'; }
  ~CSecretBuffer() { Wipe(); }
  CSecretBuffer(const CSecretBuffer&) = delete;
  CSecretBuffer& operator=(const CSecretBuffer&) = delete;
  char* get() { return data_; }
  const char* get() const { return data_; }
  static constexpr size_t size() { return N; }
  void Wipe() { SecureZeroMemory(data_, N); }

 private:
  char data_[N];
};

// Wipes and frees an allocation of size bytes that held a secret.
void FreeSecret(void* block, size_t size);
