#pragma once
// One part of a file on the web server: a GET with "Range: bytes=FIRST-LAST" over a
// session of OpenInternetSession, built on the transfer's request primitives. Only a
// 206 answer whose Content-Range names exactly the part asked and whose length is that
// part's counts; a 200 means the server sends whole files only: its body is never
// taken for the part (it goes to the whole sink when one is given, else it is not
// read; the request is closed off this thread, as every request whose body was not
// read to its end). Every block goes to the sink; the cancel event ends the fetch at
// once.
#include <windows.h>
#include <wininet.h>
#include <stdint.h>

enum class RangeFetchResult {
  Ok,
  WholeOnly,  // the server answered 200: it does not serve parts
  Failed,
  Cancelled,
};

// false stops the fetch (it then fails).
typedef bool (*RANGESINK)(const void* data, uint32_t length, void* context);

struct RANGEFETCHINFO {
  HANDLE cancelEvent;    // may be null
  uint32_t httpStatus;   // of the answer, 0 when none was read
  uint32_t systemError;  // why it failed, 0 when there is no system code
};

// length must be at least 1 and at most UINT32_MAX. With whole given, a 200 answer's
// body (the whole file, wholeSize bytes as its Content-Length must say) goes to whole,
// and WholeOnly means it all arrived.
RangeFetchResult FetchUrlRange(HINTERNET session, const char* url, uint64_t offset, uint64_t length,
                               RANGESINK sink, void* context, RANGEFETCHINFO* info, RANGESINK whole = nullptr,
                               uint64_t wholeSize = 0);
