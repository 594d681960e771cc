#pragma once
// A few range fetches at once: each on a thread of its own (the first on the calling
// thread), each into its own buffer, so that a repair of many small entries waits
// for the server's answers side by side rather than one after another.
#include <windows.h>
#include <wininet.h>
#include <stddef.h>
#include <stdint.h>

#include "patcher/repair/range_fetch.h"

constexpr size_t kRangeWaveSize = 4;

struct RANGEREQUEST {
  const char* url;
  uint64_t offset;
  uint64_t length;   // at most UINT32_MAX
  uint8_t* buffer;   // holds length bytes
  size_t received;
  RangeFetchResult result;
  RANGEFETCHINFO info;  // its cancelEvent is set by FetchRangeWave
};

// Runs the count (at most kRangeWaveSize) requests and returns when every one ended.
// A request whose thread cannot be made runs after the others on the calling thread.
void FetchRangeWave(HINTERNET session, RANGEREQUEST* requests, size_t count, HANDLE cancelEvent);
