/*
 * Wipes a heap block before freeing it; null is ignored.
 */
#include "launch/secret_buffer.h"

#include "support/allocator.h"

void FreeSecret(void* block, size_t size) {
  if (!block) return;
  SecureZeroMemory(block, size);
  Free(block);
}
