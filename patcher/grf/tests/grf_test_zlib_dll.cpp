// A stand-in for an operator's "zlibdll": zlib-compatible routines under names of its
// own that count their calls, so tests can see that the handler used them.
#include <zlib.h>

namespace {
long g_compressCalls = 0;
long g_uncompressCalls = 0;
}  // namespace

extern "C" __declspec(dllexport) int TestCompress(unsigned char* destination, unsigned long* destinationLength,
                                                  const unsigned char* source, unsigned long sourceLength) {
  ++g_compressCalls;
  uLongf length = *destinationLength;
  int rc = compress2(destination, &length, source, sourceLength, 1);
  *destinationLength = length;
  return rc;
}

extern "C" __declspec(dllexport) int TestUncompress(unsigned char* destination, unsigned long* destinationLength,
                                                    const unsigned char* source, unsigned long sourceLength) {
  ++g_uncompressCalls;
  uLongf length = *destinationLength;
  int rc = uncompress(destination, &length, source, sourceLength);
  *destinationLength = length;
  return rc;
}

// 0: compress calls, 1: uncompress calls.
extern "C" __declspec(dllexport) long TestCalls(int which) { return which ? g_uncompressCalls : g_compressCalls; }
