/*
 * Runs a handful of range requests side by side and joins each thread before returning, so the
 * threads may point into an array on FetchRangeWave's stack.
 */
#include "patcher/repair/range_wave.h"

#include <string.h>

namespace {

struct WAVEITEM {
  HINTERNET session;
  RANGEREQUEST* request;
};

// received never passes length, so the subtraction cannot wrap; a block that would overrun the
// buffer is refused, which fails the fetch.
bool Collect(const void* data, uint32_t length, void* context) {
  RANGEREQUEST* r = static_cast<RANGEREQUEST*>(context);
  if (length > r->length - r->received) return false;
  memcpy(r->buffer + r->received, data, length);
  r->received += length;
  return true;
}

void Run(HINTERNET session, RANGEREQUEST* r) {
  r->received = 0;
  r->result = FetchUrlRange(session, r->url, r->offset, r->length, Collect, r, &r->info);
}

DWORD WINAPI ThreadMain(void* parameter) {
  WAVEITEM* item = static_cast<WAVEITEM*>(parameter);
  Run(item->session, item->request);
  return 0;
}

}  // namespace

void FetchRangeWave(HINTERNET session, RANGEREQUEST* requests, size_t count, HANDLE cancelEvent) {
  WAVEITEM items[kRangeWaveSize];
  HANDLE threads[kRangeWaveSize] = {};
  if (count > kRangeWaveSize) count = kRangeWaveSize;
  for (size_t i = 0; i < count; ++i) {
    requests[i].info.cancelEvent = cancelEvent;
    items[i] = {session, &requests[i]};
    if (i > 0) threads[i] = CreateThread(nullptr, 0, ThreadMain, &items[i], 0, nullptr);
  }
  if (count) Run(session, &requests[0]);
  for (size_t i = 1; i < count; ++i) {
    // No handle means CreateThread failed; the request runs here instead, so it still gets a
    // result.
    if (!threads[i]) {
      Run(session, &requests[i]);
      continue;
    }
    WaitForSingleObject(threads[i], INFINITE);
    CloseHandle(threads[i]);
  }
}
