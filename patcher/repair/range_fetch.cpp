#include "patcher/repair/range_fetch.h"

#include <stdio.h>
#include <string.h>

#include "patcher/transfer.h"
#include "patcher/transfer_request.h"

namespace {

constexpr DWORD kBlockSize = 65536;

struct URLPIECES {
  bool secure;
  INTERNET_PORT port;
  char host[INTERNET_MAX_HOST_NAME_LENGTH];
  char path[kMaxUrlLength + 1];
};

bool Split(const char* url, URLPIECES* out) {
  char path[kMaxUrlLength + 1];
  char extra[kMaxUrlLength + 1];
  URL_COMPONENTSA c = {};
  c.dwStructSize = sizeof(c);
  c.lpszHostName = out->host;
  c.dwHostNameLength = sizeof(out->host);
  c.lpszUrlPath = path;
  c.dwUrlPathLength = sizeof(path);
  c.lpszExtraInfo = extra;
  c.dwExtraInfoLength = sizeof(extra);
  if (!InternetCrackUrlA(url, 0, 0, &c)) return false;
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
  out->secure = c.nScheme == INTERNET_SCHEME_HTTPS;
  out->port = c.nPort;
  if (char* fragment = strchr(extra, '#')) *fragment = 0;
  int written = _snprintf(out->path, sizeof(out->path), "%s%s", path[0] ? path : "/", extra);
  return written >= 0 && static_cast<size_t>(written) < sizeof(out->path);
}

void SetTimeouts(HINTERNET handle) {
  TRANSFERTIMEOUTS t = kDefaultTransferTimeouts;
  InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &t.connect, sizeof(DWORD));
  InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &t.send, sizeof(DWORD));
  InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &t.receive, sizeof(DWORD));
}

RangeFetchResult Fail(RANGEFETCHINFO* info, DWORD error) {
  info->systemError = error;
  return RangeFetchResult::Failed;
}

RangeFetchResult StepFailure(RANGEFETCHINFO* info, TransferStep step) {
  return step == TransferStep::Cancelled ? RangeFetchResult::Cancelled : Fail(info, GetLastError());
}

bool QueryText(HINTERNET request, DWORD what, char* text, DWORD size) {
  DWORD length = size;
  DWORD index = 0;
  if (!HttpQueryInfoA(request, what, text, &length, &index)) return false;
  text[size - 1] = 0;
  return true;
}

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*") naming exactly the part asked.
bool IsExactRange(const char* text, uint64_t first, uint64_t last) {
  unsigned long long a = 0, b = 0;
  char rest[32] = "";
  if (sscanf(text, "bytes %llu-%llu/%31s", &a, &b, rest) != 3) return false;
  return a == first && b == last;
}

// Reads the body to its end into sink: exactly expected bytes.
RangeFetchResult ReadBody(const CTransferRequest& request, uint64_t expected, RANGESINK sink, void* context,
                          RANGEFETCHINFO* info) {
  TRANSFERREQUEST* record = request.record();
  uint64_t received = 0;
  for (;;) {
    record->available = 0;
    TransferStep step =
        AwaitTransferStep(request, InternetQueryDataAvailable(request.get(), &record->available, 0, 0), info->cancelEvent);
    if (step != TransferStep::Done) return StepFailure(info, step);
    if (record->available == 0) break;
    DWORD wanted = record->available < kBlockSize ? record->available : kBlockSize;
    record->read = 0;
    step = AwaitTransferStep(request, InternetReadFile(request.get(), record->buffer, wanted, &record->read), info->cancelEvent);
    if (step != TransferStep::Done) return StepFailure(info, step);
    DWORD read = record->read;
    if (read == 0) break;
    if (read > expected - received) return Fail(info, ERROR_INVALID_DATA);
    if (!sink(record->buffer, read, context)) return Fail(info, ERROR_CANCELLED);
    received += read;
  }
  if (received != expected) return Fail(info, ERROR_HANDLE_EOF);
  return RangeFetchResult::Ok;
}

bool ContentLength(HINTERNET request, unsigned long long* length) {
  char text[32];
  return QueryText(request, HTTP_QUERY_CONTENT_LENGTH, text, sizeof(text)) && sscanf(text, "%llu", length) == 1;
}

}  // namespace

RangeFetchResult FetchUrlRange(HINTERNET session, const char* url, uint64_t offset, uint64_t length,
                               RANGESINK sink, void* context, RANGEFETCHINFO* info, RANGESINK whole,
                               uint64_t wholeSize) {
  info->httpStatus = 0;
  info->systemError = 0;
  if (length == 0 || length > UINT32_MAX || offset > UINT64_MAX - length) return Fail(info, ERROR_INVALID_PARAMETER);
  if (info->cancelEvent && WaitForSingleObject(info->cancelEvent, 0) == WAIT_OBJECT_0) return RangeFetchResult::Cancelled;
  URLPIECES parts;
  if (!Split(url, &parts)) return Fail(info, ERROR_INTERNET_INVALID_URL);
  CInternetHandle connection(InternetConnectA(session, parts.host, parts.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return Fail(info, GetLastError());
  SetTimeouts(connection.get());
  constexpr DWORD kUrlOnly = INTERNET_FLAG_RAW_DATA | INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_PASSIVE;
  DWORD flags = (TRANSFER_OPEN_FLAGS & ~kUrlOnly) | INTERNET_FLAG_NO_AUTO_REDIRECT | (parts.secure ? INTERNET_FLAG_SECURE : 0);
  CTransferRequest request;
  if (!request.Open(connection.get(), parts.path, flags, kBlockSize)) return Fail(info, GetLastError());
  SetTimeouts(request.get());
  const uint64_t last = offset + length - 1;
  char headers[256];
  _snprintf(headers, sizeof(headers), "%sRange: bytes=%llu-%llu\r\n", kTransferHeaders,
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(last));
  headers[sizeof(headers) - 1] = 0;
  TransferStep step = AwaitTransferStep(request, HttpSendRequestA(request.get(), headers, static_cast<DWORD>(strlen(headers)), nullptr, 0),
                                        info->cancelEvent);
  if (step != TransferStep::Done) return StepFailure(info, step);
  DWORD status = 0, size = sizeof(status), index = 0;
  if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, &index))
    return Fail(info, GetLastError());
  info->httpStatus = status;
  unsigned long long announced = 0;
  if (status == 200) {
    // The whole file follows: not one byte of it is taken for the part.
    if (!whole) return RangeFetchResult::WholeOnly;
    if (!ContentLength(request.get(), &announced) || (wholeSize && announced != wholeSize))
      return Fail(info, ERROR_HTTP_INVALID_HEADER);
    RangeFetchResult read = ReadBody(request, announced, whole, context, info);
    return read == RangeFetchResult::Ok ? RangeFetchResult::WholeOnly : read;
  }
  if (status != 206) return Fail(info, HttpStatusError(status));
  char text[128];
  if (!QueryText(request.get(), HTTP_QUERY_CONTENT_RANGE, text, sizeof(text)) || !IsExactRange(text, offset, last))
    return Fail(info, ERROR_HTTP_INVALID_HEADER);
  if (!ContentLength(request.get(), &announced) || announced != length) return Fail(info, ERROR_HTTP_INVALID_HEADER);
  return ReadBody(request, length, sink, context, info);
}
