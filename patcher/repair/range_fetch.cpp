#include "patcher/repair/range_fetch.h"

#include <stdio.h>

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

// The answer to the request for the bytes offset to last: the part, or the whole file.
RangeFetchResult ReadAnswer(const CTransferRequest& request, uint64_t offset, uint64_t last, RANGESINK sink,
                            void* context, RANGEFETCHINFO* info, RANGESINK whole, uint64_t wholeSize) {
  DWORD status = 0;
  if (!ReadHttpStatus(request.get(), &status)) return Fail(info, GetLastError());
  info->httpStatus = status;
  uint64_t announced = 0;
  DWORD lengthError = 0;  // a missing or malformed length is an invalid header here
  if (status == 200) {
    // The whole file follows: not one byte of it is taken for the part.
    if (!whole) return RangeFetchResult::WholeOnly;
    if (!ReadContentLength(request.get(), &announced, &lengthError) || (wholeSize && announced != wholeSize))
      return Fail(info, ERROR_HTTP_INVALID_HEADER);
    RangeFetchResult read = ReadBody(request, announced, whole, context, info);
    return read == RangeFetchResult::Ok ? RangeFetchResult::WholeOnly : read;
  }
  if (status != 206) return Fail(info, HttpStatusError(status));
  CONTENTRANGE range;
  if (!ReadContentLength(request.get(), &announced, &lengthError) || !IsAskedPart(request.get(), offset, last, announced, &range))
    return Fail(info, ERROR_HTTP_INVALID_HEADER);
  return ReadBody(request, announced, sink, context, info);
}

}  // namespace

RangeFetchResult FetchUrlRange(HINTERNET session, const char* url, uint64_t offset, uint64_t length,
                               RANGESINK sink, void* context, RANGEFETCHINFO* info, RANGESINK whole,
                               uint64_t wholeSize) {
  info->httpStatus = 0;
  info->systemError = 0;
  if (length == 0 || length > UINT32_MAX || offset > UINT64_MAX - length) return Fail(info, ERROR_INVALID_PARAMETER);
  if (info->cancelEvent && WaitForSingleObject(info->cancelEvent, 0) == WAIT_OBJECT_0) return RangeFetchResult::Cancelled;
  TRANSFERURL parts;
  if (!SplitTransferUrl(url, &parts)) return Fail(info, ERROR_INTERNET_INVALID_URL);
  const uint64_t last = offset + length - 1;
  char headers[256];
  _snprintf(headers, sizeof(headers), "%sRange: bytes=%llu-%llu\r\n", kTransferHeaders,
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(last));
  headers[sizeof(headers) - 1] = 0;
  // The connection outlives its request: destroyed in the reverse order.
  CInternetHandle connection;
  CTransferRequest request;
  TransferStep sent = SendTransferRequest(session, parts, headers, TRANSFER_OPEN_FLAGS, kBlockSize,
                                          info->cancelEvent, &connection, &request);
  RangeFetchResult result = sent == TransferStep::Done
                                ? ReadAnswer(request, offset, last, sink, context, info, whole, wholeSize)
                                : StepFailure(info, sent);
  // Any other end may leave the answer's body unread: its request is closed off this thread.
  bool bodyRead = result == RangeFetchResult::Ok || (result == RangeFetchResult::WholeOnly && whole);
  EndTransferRequest(&request, &connection, bodyRead);
  return result;
}
