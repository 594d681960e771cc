#include "patcher/transfer.h"

#include <stdio.h>
#include <string.h>

#include "patcher/transfer_request.h"
#include "support/charset.h"
#include "support/text.h"

const char kTransferHeaders[] = "Accept: */*\r\nAccept-Encoding: identity\r\n";

namespace {

// Where the User-Agent sends people who want to know what this client is.
const char kInfoAddress[] = "https://tovanel.example/patch-client";

struct WINDOWSVERSION {
  bool known;
  bool nt;
  DWORD major;
  DWORD minor;
  DWORD build;
};

const WINDOWSVERSION& GetWindowsVersion() {
  static WINDOWSVERSION version;
  if (version.known) return version;
  OSVERSIONINFOEXA extended = {};
  extended.dwOSVersionInfoSize = sizeof(extended);
  OSVERSIONINFOA basic = {};
  basic.dwOSVersionInfoSize = sizeof(basic);
  const OSVERSIONINFOA* info = nullptr;
  if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended)))
    info = reinterpret_cast<const OSVERSIONINFOA*>(&extended);
  else if (GetVersionExA(&basic))
    info = &basic;
  if (info) {
    version.nt = info->dwPlatformId == VER_PLATFORM_WIN32_NT;
    version.major = info->dwMajorVersion & 0xFFFF;
    version.minor = info->dwMinorVersion & 0xFFFF;
    version.build = version.nt ? info->dwBuildNumber : (info->dwBuildNumber & 0xFFFF);
  }
  version.known = true;
  return version;
}

bool Continue(TRANSFERINFO* info, HINTERNET request, TransferEvent event, uint32_t done,
              uint32_t total, const void* data, uint32_t length) {
  if (!info->callback) return true;
  return info->callback(request, event, done, total, data, length, info->context) != 0;
}

// Records why the transfer failed; always false.
bool Fail(TRANSFERINFO* info, RESULT result, DWORD systemError) {
  info->result = result;
  info->systemError = systemError;
  return false;
}

// The callback asked to stop (the job was cancelled or could not keep the data).
bool Stopped(TRANSFERINFO* info) { return Fail(info, TRANSFER_E_ABORTED, ERROR_CANCELLED); }

bool IsSignalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The status of the answer as a number; false with the result set.
bool ReadStatus(HINTERNET request, TRANSFERINFO* info) {
  DWORD status = 0;
  if (!ReadHttpStatus(request, &status)) return Fail(info, TRANSFER_E_STATUS, GetLastError());
  info->httpStatus = status;
  return true;
}

enum class Hop { Answered, Redirected, Failed };

// Sends the request for url; Redirected with the next URL in next, or Answered with the
// final answer in request.
Hop SendRequest(HINTERNET session, const char* url, const char* headers, TRANSFERINFO* info,
                CInternetHandle* connection, CTransferRequest* request, char* next) {
  TRANSFERURL parts;
  if (!SplitTransferUrl(url, &parts)) {
    Fail(info, TRANSFER_E_OPENURL, GetLastError());
    return Hop::Failed;
  }
  TransferStep sent = SendTransferRequest(session, parts, headers, info->openFlags,
                                          info->bufferSize, info->cancelEvent, connection, request);
  if (sent == TransferStep::Cancelled) {
    Stopped(info);
    return Hop::Failed;
  }
  if (sent == TransferStep::Failed) {
    Fail(info, TRANSFER_E_OPENURL, GetLastError());
    return Hop::Failed;
  }
  if (!ReadStatus(request->get(), info)) return Hop::Failed;
  switch (CheckTransferRedirect(request->get(), info->httpStatus, url, parts.secure, next, kMaxUrlLength + 1)) {
    case RedirectStep::Answered: return Hop::Answered;
    case RedirectStep::Redirected: return Hop::Redirected;
    case RedirectStep::Refused: break;
  }
  Fail(info, TRANSFER_E_OPENURL, GetLastError());
  return Hop::Failed;
}

// Content-Length as a whole decimal number of 32 bits; false when it is missing or not
// such a number.
bool ReadContentLength32(HINTERNET request, uint32_t* length, DWORD* error) {
  uint64_t value = 0;
  if (!ReadContentLength(request, &value, error)) return false;
  if (value > UINT32_MAX) {
    *error = ERROR_HTTP_INVALID_HEADER;
    return false;
  }
  *length = static_cast<uint32_t>(value);
  return true;
}

// A 206 must be the rest of the file from rangeStart, with a length to match; false
// with TRANSFER_E_RANGE when it is any other part.
bool CheckPartialResponse(HINTERNET request, TRANSFERINFO* info, uint32_t length) {
  CONTENTRANGE range;
  if (!IsAskedPart(request, info->rangeStart, kRangeToFileEnd, length, &range) ||
      range.total > UINT32_MAX)
    return Fail(info, TRANSFER_E_RANGE, ERROR_INVALID_DATA);
  info->state |= TRANSFER_STATE_PARTIAL;
  info->fullLength = static_cast<uint32_t>(range.total);
  return true;
}

// The answer must be a 200 with a usable length (or none, when allowed), or the 206
// asked for; false with the result set.
bool CheckResponse(HINTERNET request, TRANSFERINFO* info, uint32_t* length) {
  bool partial = info->httpStatus == 206 && info->rangeStart;
  if (info->httpStatus != 200 && !partial)
    return Fail(info, TRANSFER_E_STATUS, HttpStatusError(info->httpStatus));
  *length = 0;
  DWORD error = 0;
  if (ReadContentLength32(request, length, &error)) {
    if (partial) return CheckPartialResponse(request, info, *length);
    info->fullLength = *length;
    return true;
  }
  if (partial) return Fail(info, TRANSFER_E_RANGE, error);
  if (!(info->flags & TRANSFER_ALLOW_NO_LENGTH)) return Fail(info, TRANSFER_E_LENGTH, error);
  info->state |= TRANSFER_STATE_LENGTH_UNKNOWN;
  return true;
}

// Hands each piece of the body to the callback as a Data event.
struct BODYEVENTS {
  TRANSFERINFO* info;
  HINTERNET request;
  uint32_t length;
  uint32_t done;
};

bool OnBodyPiece(const void* data, uint32_t size, void* context) {
  BODYEVENTS* events = static_cast<BODYEVENTS*>(context);
  TRANSFERINFO* info = events->info;
  memcpy(info->buffer, data, size);
  if (!Continue(info, events->request, TransferEvent::Data, events->done + size, events->length,
                info->buffer, size))
    return false;
  events->done += size;
  return true;
}

// Reads the body until no data is available; false with the result set. Never hands
// on a byte beyond a declared length.
bool ReadBody(const CTransferRequest& request, TRANSFERINFO* info, uint32_t length,
              uint32_t* received) {
  bool lengthKnown = !(info->state & TRANSFER_STATE_LENGTH_UNKNOWN);
  BODYEVENTS events = {info, request.get(), length, 0};
  BODYREAD read = {};
  read.cancelEvent = info->cancelEvent;
  read.blockSize = info->bufferSize;
  read.pieceSize = info->pieceSize;
  read.limit = lengthKnown ? length : UINT32_MAX;  // beyond what 32-bit sizes can describe
  read.sink = OnBodyPiece;
  read.context = &events;
  BodyEnd end = ReadTransferBody(request, &read);
  *received = events.done;
  switch (end) {
    case BodyEnd::Done: return true;
    case BodyEnd::ReadFailed: return Fail(info, TRANSFER_E_READ, read.error);
    case BodyEnd::TooLong: return Fail(info, TRANSFER_E_INCOMPLETE, ERROR_INVALID_DATA);
    case BodyEnd::Stopped:
    case BodyEnd::Cancelled: break;
  }
  return Stopped(info);
}

// From the final answer to the end of its body.
bool ReceiveAnswer(const CTransferRequest& request, TRANSFERINFO* info) {
  if (!Continue(info, request.get(), TransferEvent::Opened, 0, 0, nullptr, 0))
    return Stopped(info);
  uint32_t length = 0;
  if (!CheckResponse(request.get(), info, &length)) return false;
  bool unknown = (info->state & TRANSFER_STATE_LENGTH_UNKNOWN) != 0;
  if (unknown && !Continue(info, request.get(), TransferEvent::LengthUnknown, 0, 0, nullptr, 0))
    return Stopped(info);
  if (!Continue(info, request.get(), TransferEvent::Length, 0, length, nullptr, 0))
    return Stopped(info);
  uint32_t received = 0;
  bool read = ReadBody(request, info, length, &received);
  if (!unknown && received != length) {
    if (info->result == TRANSFER_E_NORESULT)
      Fail(info, TRANSFER_E_INCOMPLETE, received < length ? ERROR_HANDLE_EOF : ERROR_INVALID_DATA);
    return false;
  }
  if (!read) return false;
  if (!Continue(info, request.get(), TransferEvent::Done, received, length, nullptr, 0))
    return Stopped(info);
  info->result = TRANSFER_OK;
  return true;
}

}  // namespace

bool IsRunningUnderWine() {
  static int underWine = -1;
  if (underWine >= 0) return underWine != 0;
  underWine = 0;
  HMODULE ntdll = LoadLibraryA("ntdll.dll");
  if (ntdll) {
    if (GetProcAddress(ntdll, "wine_get_version")) underWine = 1;
    FreeLibrary(ntdll);
  }
  return underWine != 0;
}

void BuildUserAgent(char* buffer, size_t size) {
  if (!size) return;
  const WINDOWSVERSION& version = GetWindowsVersion();
  int written = _snprintf(buffer, size,
                          "Tovanel/2.19.0.492 (Windows%s %u.%u build %u; X64%s; PatchClient; +%s)"
                          " loriat/1.10 qorlib/%u.%u",
                          version.nt ? " NT" : "", static_cast<unsigned>(version.major),
                          static_cast<unsigned>(version.minor),
                          static_cast<unsigned>(version.build),
                          IsRunningUnderWine() ? "; WINE" : "", kInfoAddress, 3u, 2u);
  if (written < 0 || static_cast<size_t>(written) >= size) buffer[size - 1] = 0;
}

HINTERNET OpenInternetSession() {
  char agent[256];
  BuildUserAgent(agent, sizeof(agent));
  HINTERNET session =
      InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  if (!session) return nullptr;
  if (!WatchTransferRequests(session)) {
    InternetCloseHandle(session);
    return nullptr;
  }
  return session;
}

namespace {

// Appends text to out[*length] (capacity limit), escaping every character beyond ASCII
// as the percent-escaped bytes of its UTF-8 form. False when it does not fit or the
// text is no valid character sequence of the code page.
bool AppendUrlPath(const char* text, char* out, size_t* length, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char* p = text; *p;) {
    const char* next = NextAnsiChar(p);
    if (!(*p & 0x80)) {
      if (*length >= limit) return false;
      out[(*length)++] = *p;
      p = next;
      continue;
    }
    wchar_t wide[2];
    int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, p, static_cast<int>(next - p), wide, 2);
    char utf8[8];
    int bytes = count > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, count, utf8, sizeof(utf8), nullptr, nullptr) : 0;
    if (bytes <= 0) return false;
    for (int i = 0; i < bytes; ++i) {
      if (limit - *length < 3) return false;
      out[(*length)++] = '%';
      out[(*length)++] = kHex[static_cast<unsigned char>(utf8[i]) >> 4];
      out[(*length)++] = kHex[static_cast<unsigned char>(utf8[i]) & 0xF];
    }
    p = next;
  }
  return true;
}

}  // namespace

bool ComposeUrl(char* buffer, size_t size, const char* protocol, const char* host,
                const char* path, const char* file) {
  if (!size) return false;
  buffer[0] = 0;
  size_t limit = size - 1 < kMaxUrlLength ? size - 1 : kMaxUrlLength;
  int written = _snprintf(buffer, size, "%s://%s", protocol, host);
  size_t length = written < 0 ? limit + 1 : static_cast<size_t>(written);
  if (length > limit || !AppendUrlPath(path, buffer, &length, limit) ||
      !AppendUrlPath(file, buffer, &length, limit)) {
    buffer[0] = 0;
    return false;
  }
  buffer[length] = 0;
  return true;
}

void ReadResponseValidator(HINTERNET request, char* validator, size_t size) {
  validator[0] = 0;
  DWORD length = static_cast<DWORD>(size);
  DWORD index = 0;
  if (HttpQueryInfoA(request, HTTP_QUERY_ETAG, validator, &length, &index) && length < size &&
      validator[0] == '"') {
    validator[size - 1] = 0;
    return;
  }
  length = static_cast<DWORD>(size);
  index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_LAST_MODIFIED, validator, &length, &index) || length >= size)
    validator[0] = 0;
  validator[size - 1] = 0;
}

bool IsWebPageResponse(HINTERNET request) {
  if (!request) return false;
  char type[256];
  DWORD size = sizeof(type);
  DWORD index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_TYPE, type, &size, &index)) return false;
  type[sizeof(type) - 1] = 0;
  // The media type, without parameters ("text/html; charset=utf-8") or blanks.
  char* p = type;
  while (*p == ' ' || *p == '\t') ++p;
  size_t length = strcspn(p, "; \t");
  static const char* const kPageTypes[] = {"text/html", "application/xhtml+xml"};
  for (const char* page : kPageTypes) {
    if (length == strlen(page) && _strnicmp(p, page, length) == 0) return true;
  }
  return false;
}

bool TransferUrl(HINTERNET session, const char* url, const char* headers, TRANSFERINFO* info) {
  info->result = TRANSFER_E_NORESULT;
  info->state = 0;
  info->httpStatus = 0;
  info->systemError = 0;
  info->fullLength = 0;
  if (!Continue(info, nullptr, TransferEvent::Begin, 0, 0, nullptr, 0)) return Stopped(info);
  char current[kMaxUrlLength + 1];
  if (!CopyChecked(current, url, sizeof(current)))
    return Fail(info, TRANSFER_E_OPENURL, ERROR_INTERNET_INVALID_URL);
  for (int redirects = 0;; ++redirects) {
    if (IsSignalled(info->cancelEvent)) return Stopped(info);
    // The connection outlives its request: destroyed in the reverse order.
    CInternetHandle connection;
    CTransferRequest request;
    char next[kMaxUrlLength + 1];
    Hop hop = SendRequest(session, current, headers, info, &connection, &request, next);
    if (hop == Hop::Redirected && redirects == kMaxTransferRedirects) {
      Fail(info, TRANSFER_E_OPENURL, ERROR_HTTP_REDIRECT_FAILED);
      hop = Hop::Failed;
    }
    if (hop != Hop::Redirected) {
      bool ok = hop == Hop::Answered && ReceiveAnswer(request, info);
      DWORD error = GetLastError();
      EndTransferRequest(&request, &connection, ok);
      SetLastError(error);
      return ok;
    }
    memcpy(current, next, sizeof(current));
  }
}
