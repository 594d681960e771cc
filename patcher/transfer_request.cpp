#include "patcher/transfer_request.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

namespace {

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect answer points, resolved against the URL asked; false when it has no
// Location (the answer is then taken as it is).
bool RedirectTarget(HINTERNET request, const char* url, char* target, DWORD size) {
  char location[kMaxUrlLength + 1];
  DWORD length = sizeof(location);
  DWORD index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, location, &length, &index)) return false;
  location[sizeof(location) - 1] = 0;
  return InternetCombineUrlA(url, location, target, &size, 0) != FALSE;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  return _strnicmp(text, prefix, strlen(prefix)) == 0;
}


// From the process heap rather than the program's allocator: a record may outlive the
// job, and the allocator's accounting ends with the program.
TRANSFERREQUEST* NewRequestRecord(DWORD bufferSize) {
  // Measured from the buffer's offset, because the struct already counts one byte of it: 4096
  // gives the offset plus 4096, and 0 still gets one byte.
  size_t size = offsetof(TRANSFERREQUEST, buffer) + (bufferSize ? bufferSize : 1);
  TRANSFERREQUEST* record =
      static_cast<TRANSFERREQUEST*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (!record) return nullptr;
  record->completed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!record->completed) {
    HeapFree(GetProcessHeap(), 0, record);
    return nullptr;
  }
  record->bufferSize = bufferSize;
  return record;
}

void FreeRequestRecord(TRANSFERREQUEST* record) {
  CloseHandle(record->completed);
  HeapFree(GetProcessHeap(), 0, record);
}

// Only requests carry a context (their record); a connection has none and so no
// notifications.
void CALLBACK OnRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information,
                              DWORD length) {
  TRANSFERREQUEST* record = reinterpret_cast<TRANSFERREQUEST*>(context);
  if (!record) return;
  if (status == INTERNET_STATUS_REQUEST_COMPLETE && information &&
      length >= sizeof(INTERNET_ASYNC_RESULT)) {
    const INTERNET_ASYNC_RESULT* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
    // Both values are stored before the event is set, so the thread that wakes in
    // AwaitTransferStep reads a finished pair.
    record->result = result->dwResult;
    record->error = result->dwError;
    SetEvent(record->completed);
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    FreeRequestRecord(record);  // the last notification of the request
  }
}

struct LATECLOSE {
  HINTERNET request;
  HINTERNET connection;
};

DWORD WINAPI CloseHandlesLate(void* parameter) {
  LATECLOSE* close = static_cast<LATECLOSE*>(parameter);
  InternetCloseHandle(close->request);
  if (close->connection) InternetCloseHandle(close->connection);
  HeapFree(GetProcessHeap(), 0, close);
  return 0;
}

// Open flags that need WinINet 4.71 or later.
constexpr uint32_t kFlagsNeedingNewWinInet = 0x000303F0;

uint32_t EffectiveOpenFlags(uint32_t flags) {
  INTERNET_VERSION_INFO version = {};
  DWORD size = sizeof(version);
  bool known = InternetQueryOptionA(nullptr, INTERNET_OPTION_VERSION, &version, &size) &&
               size == sizeof(version);
  if (!known || version.dwMajorVersion < 4 ||
      (version.dwMajorVersion == 4 && version.dwMinorVersion < 71))
    flags &= ~kFlagsNeedingNewWinInet;
  return flags;
}

// The flags of one request: those of a request among the open flags, and no redirect
// that WinINet would follow on its own.
DWORD RequestFlags(uint32_t openFlags, bool secure) {
  constexpr uint32_t kUrlOnlyFlags =
      INTERNET_FLAG_RAW_DATA | INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_PASSIVE;
  DWORD flags = (EffectiveOpenFlags(openFlags) & ~kUrlOnlyFlags) | INTERNET_FLAG_NO_AUTO_REDIRECT;
  return secure ? flags | INTERNET_FLAG_SECURE : flags;
}

TRANSFERTIMEOUTS g_timeouts = kDefaultTransferTimeouts;

// On the connection, whose requests take them over when they are made, and on the
// request itself: WinINets differ in which of the two they read.
void SetTimeouts(HINTERNET handle) {
  TRANSFERTIMEOUTS timeouts = g_timeouts;
  InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &timeouts.connect, sizeof(DWORD));
  InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &timeouts.send, sizeof(DWORD));
  InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeouts.receive, sizeof(DWORD));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal number at *p without sign or blanks; false when there is no digit or it
// does not fit into 64 bits. *p ends after the digits.
bool ReadDecimal(const char** p, uint64_t* value) {
  const char* at = *p;
  uint64_t number = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    unsigned digit = static_cast<unsigned>(*at - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  if (at == *p) return false;
  *p = at;
  *value = number;
  return true;
}

// The size of the next read: a fixed piece when one is asked for; otherwise what is
// there already, and at least the current piece; never beyond the limit, and one byte
// at the limit, only to see whether more comes.
DWORD NextPiece(const BODYREAD& read, DWORD piece, DWORD available, DWORD blockSize) {
  uint64_t remaining = read.limit - read.received;
  if (remaining == 0) return 1;
  DWORD wanted = read.pieceSize ? read.pieceSize : (available > piece ? available : piece);
  if (wanted > blockSize) wanted = blockSize;
  if (wanted > remaining) wanted = static_cast<DWORD>(remaining);
  return wanted;
}

// Pieces double while a read comes back within 50 ms and halve while one waits more
// than 250 ms.
DWORD AdaptPiece(DWORD piece, DWORD took, DWORD read, DWORD wanted, DWORD blockSize) {
  if (took < 50 && read == wanted && piece < blockSize) return piece * 2 < blockSize ? piece * 2 : blockSize;
  if (took > 250 && piece > kTransferMinPiece) return piece / 2;
  return piece;
}

}  // namespace

bool WatchTransferRequests(HINTERNET session) {
  // A null return only means that no callback was set before, so it counts as success.
  return InternetSetStatusCallbackA(session, OnRequestStatus) != INTERNET_INVALID_STATUS_CALLBACK;
}

bool CTransferRequest::Open(HINTERNET connection, const char* path, DWORD flags,
                            DWORD bufferSize) {
  Close();
  record_ = NewRequestRecord(bufferSize);
  if (!record_) return false;
  handle_ = HttpOpenRequestA(connection, "GET", path, nullptr, nullptr, nullptr, flags,
                             reinterpret_cast<DWORD_PTR>(record_));
  return handle_ != nullptr;
}

void CTransferRequest::Close() {
  if (handle_) {
    HINTERNET handle = handle_;
    // Both members are cleared first, since the closing notification may free the record during
    // InternetCloseHandle.
    handle_ = nullptr;
    record_ = nullptr;  // the closing notification frees it
    InternetCloseHandle(handle);
  } else if (record_) {
    FreeRequestRecord(record_);
    record_ = nullptr;
  }
}

void CTransferRequest::CloseLater(HINTERNET connection) {
  if (!handle_) {
    Close();
    if (connection) InternetCloseHandle(connection);
    return;
  }
  LATECLOSE* close = static_cast<LATECLOSE*>(HeapAlloc(GetProcessHeap(), 0, sizeof(LATECLOSE)));
  if (close) {
    close->request = handle_;
    close->connection = connection;
    handle_ = nullptr;
    record_ = nullptr;  // the closing notification frees it
    if (QueueUserWorkItem(CloseHandlesLate, close, WT_EXECUTELONGFUNCTION)) return;
    handle_ = close->request;
    HeapFree(GetProcessHeap(), 0, close);
  }
  Close();  // no pool thread: here after all
  if (connection) InternetCloseHandle(connection);
}

TransferStep AwaitTransferStep(const CTransferRequest& request, BOOL finished, HANDLE cancelEvent) {
  if (finished) return TransferStep::Done;
  // Read before any other call can change the last error.
  if (GetLastError() != ERROR_IO_PENDING) return TransferStep::Failed;
  HANDLE waits[2] = {request.record()->completed, cancelEvent};
  // Without a cancel event only the first handle is waited for. When both are signalled the lower
  // index is reported, so a completion wins over a cancel.
  DWORD woke = WaitForMultipleObjects(cancelEvent ? 2 : 1, waits, FALSE, INFINITE);
  if (woke == WAIT_OBJECT_0 + 1) return TransferStep::Cancelled;
  if (woke != WAIT_OBJECT_0) return TransferStep::Failed;
  if (!request.record()->result) {
    SetLastError(request.record()->error);
    return TransferStep::Failed;
  }
  return TransferStep::Done;
}

void EndTransferRequest(CTransferRequest* request, CInternetHandle* connection, bool bodyRead) {
  if (bodyRead) {
    request->Close();
    connection->Close();
  } else {
    request->CloseLater(connection->Detach());
  }
}

void SetTransferTimeoutsForTesting(const TRANSFERTIMEOUTS* timeouts) {
  g_timeouts = timeouts ? *timeouts : kDefaultTransferTimeouts;
}

bool SplitTransferUrl(const char* url, TRANSFERURL* parts) {
  char path[kMaxUrlLength + 1];
  char extra[kMaxUrlLength + 1];
  URL_COMPONENTSA components = {};
  components.dwStructSize = sizeof(components);
  components.lpszHostName = parts->host;
  components.dwHostNameLength = sizeof(parts->host);
  components.lpszUrlPath = path;
  components.dwUrlPathLength = sizeof(path);
  components.lpszExtraInfo = extra;
  components.dwExtraInfoLength = sizeof(extra);
  if (!InternetCrackUrlA(url, 0, 0, &components)) return false;
  if (components.nScheme != INTERNET_SCHEME_HTTP && components.nScheme != INTERNET_SCHEME_HTTPS) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return false;
  }
  parts->secure = components.nScheme == INTERNET_SCHEME_HTTPS;
  parts->port = components.nPort;
  // A fragment names a place in the answer, not a part of the request.
  if (char* fragment = strchr(extra, '#')) *fragment = 0;
  int written = _snprintf(parts->path, sizeof(parts->path), "%s%s", path[0] ? path : "/", extra);
  if (written < 0 || static_cast<size_t>(written) >= sizeof(parts->path)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return false;
  }
  return true;
}

TransferStep SendTransferRequest(HINTERNET session, const TRANSFERURL& url, const char* headers,
                                 uint32_t openFlags, DWORD bufferSize, HANDLE cancelEvent,
                                 CInternetHandle* connection, CTransferRequest* request) {
  connection->Attach(InternetConnectA(session, url.host, url.port, nullptr, nullptr,
                                      INTERNET_SERVICE_HTTP, 0, 0));
  if (!*connection) return TransferStep::Failed;
  SetTimeouts(connection->get());
  if (!request->Open(connection->get(), url.path, RequestFlags(openFlags, url.secure), bufferSize))
    return TransferStep::Failed;
  SetTimeouts(request->get());
  DWORD headersLength = headers ? static_cast<DWORD>(strlen(headers)) : 0;
  BOOL finished = HttpSendRequestA(request->get(), headers, headersLength, nullptr, 0);
  return AwaitTransferStep(*request, finished, cancelEvent);
}

bool ReadHttpStatus(HINTERNET request, DWORD* status) {
  DWORD size = sizeof(*status);
  DWORD index = 0;
  return HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status, &size,
                        &index) != FALSE;
}

bool ReadContentLength(HINTERNET request, uint64_t* length, DWORD* error) {
  char text[32];
  DWORD size = sizeof(text);
  DWORD index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, &index)) {
    *error = GetLastError();
    return false;
  }
  text[sizeof(text) - 1] = 0;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  uint64_t value = 0;
  bool number = ReadDecimal(&p, &value);
  while (IsBlank(*p)) ++p;
  if (!number || *p) {
    *error = ERROR_HTTP_INVALID_HEADER;
    return false;
  }
  *length = value;
  return true;
}

bool ReadContentRange(HINTERNET request, CONTENTRANGE* range) {
  char text[96];
  DWORD size = sizeof(text);
  DWORD index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_RANGE, text, &size, &index)) return false;
  text[sizeof(text) - 1] = 0;
  const char* p = text;
  if (strncmp(p, "bytes", 5) != 0 || !IsBlank(p[5])) return false;
  p += 5;
  while (IsBlank(*p)) ++p;
  CONTENTRANGE named = {};
  if (!ReadDecimal(&p, &named.first) || *p++ != '-' || !ReadDecimal(&p, &named.last) || *p++ != '/')
    return false;
  if (*p == '*') {
    ++p;
  } else if (!ReadDecimal(&p, &named.total) || named.last >= named.total) {
    return false;
  }
  while (IsBlank(*p)) ++p;
  if (*p || named.first > named.last) return false;
  *range = named;
  return true;
}

bool IsAskedPart(HINTERNET request, uint64_t first, uint64_t last, uint64_t length,
                 CONTENTRANGE* range) {
  if (!ReadContentRange(request, range) || range->first != first) return false;
  if (last == kRangeToFileEnd ? !range->total || range->last != range->total - 1 : range->last != last)
    return false;
  return length == range->last - range->first + 1;
}

BodyEnd ReadTransferBody(const CTransferRequest& request, BODYREAD* read) {
  read->received = 0;
  read->error = 0;
  TRANSFERREQUEST* record = request.record();
  DWORD blockSize = read->blockSize < record->bufferSize ? read->blockSize : record->bufferSize;
  if (!blockSize) {
    read->error = ERROR_INSUFFICIENT_BUFFER;
    return BodyEnd::ReadFailed;
  }
  DWORD piece = kTransferFirstPiece < blockSize ? kTransferFirstPiece : blockSize;
  for (;;) {
    record->available = 0;
    BOOL finished = InternetQueryDataAvailable(request.get(), &record->available, 0, 0);
    TransferStep step = AwaitTransferStep(request, finished, read->cancelEvent);
    if (step == TransferStep::Cancelled) return BodyEnd::Cancelled;
    if (step == TransferStep::Failed) {
      read->error = GetLastError();
      return BodyEnd::ReadFailed;
    }
    if (record->available == 0) return BodyEnd::Done;
    DWORD wanted = NextPiece(*read, piece, record->available, blockSize);
    record->read = 0;
    DWORD started = GetTickCount();
    // Into the record's block: a read left pending by a cancel may still land there.
    finished = InternetReadFile(request.get(), record->buffer, wanted, &record->read);
    step = AwaitTransferStep(request, finished, read->cancelEvent);
    if (step == TransferStep::Cancelled) return BodyEnd::Cancelled;
    if (step == TransferStep::Failed) {
      read->error = GetLastError();
      return BodyEnd::ReadFailed;
    }
    DWORD got = record->read;
    if (got == 0) return BodyEnd::Done;
    if (got > read->limit - read->received) return BodyEnd::TooLong;
    if (!read->sink(record->buffer, got, read->context)) return BodyEnd::Stopped;
    read->received += got;
    piece = AdaptPiece(piece, GetTickCount() - started, got, wanted, blockSize);
  }
}

RedirectStep CheckTransferRedirect(HINTERNET request, DWORD status, const char* url, bool secure, char* next,
                                   DWORD size) {
  if (!IsRedirect(status) || !RedirectTarget(request, url, next, size)) return RedirectStep::Answered;
  // Checked before anything is sent to the new place.
  if (!StartsWithNoCase(next, "http://") && !StartsWithNoCase(next, "https://")) {
    SetLastError(ERROR_HTTP_REDIRECT_FAILED);
    return RedirectStep::Refused;
  }
  if (secure && !StartsWithNoCase(next, "https://")) {
    SetLastError(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
    return RedirectStep::Refused;
  }
  return RedirectStep::Redirected;
}
