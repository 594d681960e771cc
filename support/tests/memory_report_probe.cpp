// A program that ends the way the launcher does: the memory report at exit when blocks
// leaked ("leak") or the heap saw misuse ("null-free"), nothing otherwise.
#include <windows.h>
#include <string.h>

#include "support/allocator.h"

int main(int argc, char** argv) {
  SetAllocatorOptions(MEMOPT_LAUNCHER & ~MEMOPT_BREAK_NULL_FREE);
  const char* mode = argc > 1 ? argv[1] : "";
  void* block = Allocate(10);
  if (strcmp(mode, "leak") != 0) Free(block);
  if (strcmp(mode, "null-free") == 0) Free(nullptr);
  if (HasLeaks() || HasErrors()) ShowMemoryReport();
  return 0;
}
