#include "patcher/repair/range_fetch.h"

#include <stdio.h>
#include <string.h>

#include "patcher/transfer.h"
#include "patcher/transfer_request.h"

namespace {

constexpr DWORD kBlockSize = 65536;

RangeFetchResult Fail(RANGEFETCHINFO* info, DWORD error) {
  info->systemError = error;
  return RangeFetchResult::Failed;
}

RangeFetchResult StepFailure(RANGEFETCHINFO* info, TransferStep step) {
  return step == TransferStep::Cancelled ? RangeFetchResult::Cancelled : Fail(info, GetLastError());
}

// Reads the body to its end into sink: exactly expected bytes.
RangeFetchResult ReadBody(const CTransferRequest& request, uint64_t expected, RANGESINK sink, void* context,
                          RANGEFETCHINFO* info) {
  BODYREAD read = {};
  read.cancelEvent = info->cancelEvent;
  read.blockSize = kBlockSize;
  read.limit = expected;
  read.sink = sink;
  read.context = context;
  switch (ReadTransferBody(request, &read)) {
    case BodyEnd::Done: break;
    case BodyEnd::ReadFailed: return Fail(info, read.error);
    case BodyEnd::TooLong: return Fail(info, ERROR_INVALID_DATA);
    case BodyEnd::Stopped: return Fail(info, ERROR_CANCELLED);
    case BodyEnd::Cancelled: return RangeFetchResult::Cancelled;
  }
  if (read.received != expected) return Fail(info, ERROR_HANDLE_EOF);
  return RangeFetchResult::Ok;
}

// What one fetch asks for and where its bytes go.
struct RANGEASK {
  uint64_t offset, last;
  RANGESINK sink;
  void* context;
  RANGESINK whole;
  uint64_t wholeSize;
};

// The answer to the request for the bytes offset to last: the part, or the whole file.
RangeFetchResult ReadAnswer(const CTransferRequest& request, DWORD status, const RANGEASK& ask, RANGEFETCHINFO* info) {
  uint64_t announced = 0;
  DWORD lengthError = 0;  // a missing or malformed length is an invalid header here
  if (status == 200) {
    // The whole file follows: not one byte of it is taken for the part.
    if (!ask.whole) return RangeFetchResult::WholeOnly;
    if (!ReadContentLength(request.get(), &announced, &lengthError) || (ask.wholeSize && announced != ask.wholeSize))
      return Fail(info, ERROR_HTTP_INVALID_HEADER);
    RangeFetchResult read = ReadBody(request, announced, ask.whole, ask.context, info);
    return read == RangeFetchResult::Ok ? RangeFetchResult::WholeOnly : read;
  }
  if (status != 206) return Fail(info, HttpStatusError(status));
  CONTENTRANGE range;
  if (!ReadContentLength(request.get(), &announced, &lengthError) ||
      !IsAskedPart(request.get(), ask.offset, ask.last, announced, &range))
    return Fail(info, ERROR_HTTP_INVALID_HEADER);
  return ReadBody(request, announced, ask.sink, ask.context, info);
}

// One request of the range at url: the answer read, or *redirected with the URL it
// points to in next (its body left; lastHop: a redirect is then a failure).
RangeFetchResult RequestRange(HINTERNET session, const char* url, const char* headers, const RANGEASK& ask,
                              RANGEFETCHINFO* info, bool lastHop, char* next, bool* redirected) {
  *redirected = false;
  TRANSFERURL parts;
  if (!SplitTransferUrl(url, &parts)) return Fail(info, ERROR_INTERNET_INVALID_URL);
  // The connection outlives its request: destroyed in the reverse order.
  CInternetHandle connection;
  CTransferRequest request;
  TransferStep sent = SendTransferRequest(session, parts, headers, TRANSFER_OPEN_FLAGS, kBlockSize,
                                          info->cancelEvent, &connection, &request);
  DWORD status = 0;
  RangeFetchResult result = RangeFetchResult::Failed;
  if (sent != TransferStep::Done) {
    result = StepFailure(info, sent);
  } else if (!ReadHttpStatus(request.get(), &status)) {
    result = Fail(info, GetLastError());
  } else {
    info->httpStatus = status;
    switch (CheckTransferRedirect(request.get(), status, url, parts.secure, next, kMaxUrlLength + 1)) {
      case RedirectStep::Answered: result = ReadAnswer(request, status, ask, info); break;
      case RedirectStep::Redirected:
        *redirected = !lastHop;
        if (lastHop) result = Fail(info, ERROR_HTTP_REDIRECT_FAILED);
        break;
      case RedirectStep::Refused: result = Fail(info, GetLastError()); break;
    }
  }
  // Any other end may leave the answer's body unread: its request is closed off this thread.
  bool bodyRead = result == RangeFetchResult::Ok || (result == RangeFetchResult::WholeOnly && ask.whole);
  EndTransferRequest(&request, &connection, bodyRead);
  return result;
}

}  // namespace

RangeFetchResult FetchUrlRange(HINTERNET session, const char* url, uint64_t offset, uint64_t length,
                               RANGESINK sink, void* context, RANGEFETCHINFO* info, RANGESINK whole,
                               uint64_t wholeSize) {
  info->httpStatus = 0;
  info->systemError = 0;
  if (length == 0 || length > UINT32_MAX || offset > UINT64_MAX - length) return Fail(info, ERROR_INVALID_PARAMETER);
  const RANGEASK ask = {offset, offset + length - 1, sink, context, whole, wholeSize};
  char headers[256];
  _snprintf(headers, sizeof(headers), "%sRange: bytes=%llu-%llu\r\n", kTransferHeaders,
            static_cast<unsigned long long>(ask.offset), static_cast<unsigned long long>(ask.last));
  headers[sizeof(headers) - 1] = 0;
  char current[kMaxUrlLength + 1];
  if (strlen(url) >= sizeof(current)) return Fail(info, ERROR_INTERNET_INVALID_URL);
  strcpy(current, url);
  // Redirects are followed as the patch downloads follow them, asking the same range.
  for (int redirects = 0;; ++redirects) {
    if (info->cancelEvent && WaitForSingleObject(info->cancelEvent, 0) == WAIT_OBJECT_0) return RangeFetchResult::Cancelled;
    char next[kMaxUrlLength + 1];
    bool redirected = false;
    RangeFetchResult result =
        RequestRange(session, current, headers, ask, info, redirects == kMaxTransferRedirects, next, &redirected);
    if (!redirected) return result;
    memcpy(current, next, sizeof(current));
  }
}
