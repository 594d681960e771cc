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

// Open flags that need WinINet 4.71 or later.
constexpr uint32_t kFlagsNeedingNewWinInet = 0x000303F0;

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

// The parts of an http: or https: URL that a request needs.
struct URLPARTS {
  bool secure;
  INTERNET_PORT port;
  char host[INTERNET_MAX_HOST_NAME_LENGTH];
  char path[kMaxUrlLength + 1];  // path and query
};

bool SplitUrl(const char* url, URLPARTS* parts) {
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

// The status of the answer as a number; false with the result set.
bool ReadStatus(HINTERNET request, TRANSFERINFO* info) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  DWORD index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                      &index))
    return Fail(info, TRANSFER_E_STATUS, GetLastError());
  info->httpStatus = status;
  return true;
}

enum class Hop { Answered, Redirected, Failed };

// Sends the request for url; Redirected with the next URL in next, or Answered with the
// final answer in request.
Hop SendRequest(HINTERNET session, const char* url, const char* headers, TRANSFERINFO* info,
                CInternetHandle* connection, CTransferRequest* request, char* next) {
  URLPARTS parts;
  if (!SplitUrl(url, &parts)) {
    Fail(info, TRANSFER_E_OPENURL, GetLastError());
    return Hop::Failed;
  }
  connection->Attach(InternetConnectA(session, parts.host, parts.port, nullptr, nullptr,
                                      INTERNET_SERVICE_HTTP, 0, 0));
  if (*connection) SetTimeouts(connection->get());
  if (!*connection || !request->Open(connection->get(), parts.path,
                                     RequestFlags(info->openFlags, parts.secure),
                                     info->bufferSize)) {
    Fail(info, TRANSFER_E_OPENURL, GetLastError());
    return Hop::Failed;
  }
  SetTimeouts(request->get());
  DWORD headersLength = headers ? static_cast<DWORD>(strlen(headers)) : 0;
  BOOL finished = HttpSendRequestA(request->get(), headers, headersLength, nullptr, 0);
  TransferStep sent = AwaitTransferStep(*request, finished, info->cancelEvent);
  if (sent == TransferStep::Cancelled) {
    Stopped(info);
    return Hop::Failed;
  }
  if (sent == TransferStep::Failed) {
    Fail(info, TRANSFER_E_OPENURL, GetLastError());
    return Hop::Failed;
  }
  if (!ReadStatus(request->get(), info)) return Hop::Failed;
  if (!IsRedirect(info->httpStatus) ||
      !RedirectTarget(request->get(), url, next, kMaxUrlLength + 1))
    return Hop::Answered;
  // Checked before anything is sent to the new place.
  if (!StartsWithNoCase(next, "http://") && !StartsWithNoCase(next, "https://")) {
    Fail(info, TRANSFER_E_OPENURL, ERROR_HTTP_REDIRECT_FAILED);
    return Hop::Failed;
  }
  if (parts.secure && !StartsWithNoCase(next, "https://")) {
    Fail(info, TRANSFER_E_OPENURL, ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
    return Hop::Failed;
  }
  return Hop::Redirected;
}

// Content-Length as a whole decimal number of 32 bits; false when it is missing or not
// such a number.
bool ReadContentLength(HINTERNET request, uint32_t* length, DWORD* error) {
  char text[32];
  DWORD size = sizeof(text);
  DWORD index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, &index)) {
    *error = GetLastError();
    return false;
  }
  text[sizeof(text) - 1] = 0;
  uint64_t value = 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && value <= UINT32_MAX)
    value = value * 10 + static_cast<unsigned>(*p++ - '0');
  while (*p == ' ' || *p == '\t') ++p;
  if (p == digits || *p || value > UINT32_MAX) {
    *error = ERROR_HTTP_INVALID_HEADER;
    return false;
  }
  *length = static_cast<uint32_t>(value);
  return true;
}

// "bytes FIRST-LAST/TOTAL" of a 206; false when it is not that shape.
bool ReadContentRange(HINTERNET request, uint32_t* first, uint32_t* last, uint32_t* total) {
  char text[96];
  DWORD size = sizeof(text);
  DWORD index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_RANGE, text, &size, &index)) return false;
  text[sizeof(text) - 1] = 0;
  unsigned long long a = 0, b = 0, c = 0;
  char end = 0;
  if (sscanf(text, "bytes %llu-%llu/%llu%c", &a, &b, &c, &end) != 3) return false;
  if (c > UINT32_MAX || a > b || b >= c) return false;
  *first = static_cast<uint32_t>(a);
  *last = static_cast<uint32_t>(b);
  *total = static_cast<uint32_t>(c);
  return true;
}

// A 206 must be the rest of the file from rangeStart, with a length to match; false
// with TRANSFER_E_RANGE when it is any other part.
bool CheckPartialResponse(HINTERNET request, TRANSFERINFO* info, uint32_t length) {
  uint32_t first = 0, last = 0, total = 0;
  if (!ReadContentRange(request, &first, &last, &total) || first != info->rangeStart ||
      last != total - 1 || length != total - first)
    return Fail(info, TRANSFER_E_RANGE, ERROR_INVALID_DATA);
  info->state |= TRANSFER_STATE_PARTIAL;
  info->fullLength = total;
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
  if (ReadContentLength(request, length, &error)) {
    if (partial) return CheckPartialResponse(request, info, *length);
    info->fullLength = *length;
    return true;
  }
  if (partial) return Fail(info, TRANSFER_E_RANGE, error);
  if (!(info->flags & TRANSFER_ALLOW_NO_LENGTH)) return Fail(info, TRANSFER_E_LENGTH, error);
  info->state |= TRANSFER_STATE_LENGTH_UNKNOWN;
  return true;
}

// The size of the next read: a fixed piece when one is asked for; otherwise what is
// there already, and at least the current piece, never beyond the declared end.
DWORD NextPiece(const TRANSFERINFO* info, DWORD piece, DWORD available, DWORD blockSize,
                bool lengthKnown, uint32_t remaining) {
  DWORD wanted = info->pieceSize ? info->pieceSize : (available > piece ? available : piece);
  if (wanted > blockSize) wanted = blockSize;
  if (lengthKnown && remaining && wanted > remaining) wanted = remaining;
  return wanted;
}

// Pieces double while a read comes back within 50 ms and halve while one waits more
// than 250 ms.
DWORD AdaptPiece(DWORD piece, DWORD took, DWORD read, DWORD wanted, DWORD blockSize) {
  if (took < 50 && read == wanted && piece < blockSize) return piece * 2 < blockSize ? piece * 2 : blockSize;
  if (took > 250 && piece > kTransferMinPiece) return piece / 2;
  return piece;
}

// Reads the body until no data is available; false with the result set. Never hands
// on a byte beyond a declared length.
bool ReadBody(const CTransferRequest& request, TRANSFERINFO* info, uint32_t length,
              uint32_t* received) {
  *received = 0;
  TRANSFERREQUEST* record = request.record();
  DWORD blockSize = info->bufferSize < record->bufferSize ? info->bufferSize : record->bufferSize;
  if (!blockSize) return Fail(info, TRANSFER_E_READ, ERROR_INSUFFICIENT_BUFFER);
  bool lengthKnown = !(info->state & TRANSFER_STATE_LENGTH_UNKNOWN);
  DWORD piece = kTransferFirstPiece < blockSize ? kTransferFirstPiece : blockSize;
  for (;;) {
    record->available = 0;
    BOOL finished = InternetQueryDataAvailable(request.get(), &record->available, 0, 0);
    TransferStep step = AwaitTransferStep(request, finished, info->cancelEvent);
    if (step == TransferStep::Cancelled) return Stopped(info);
    if (step == TransferStep::Failed) return Fail(info, TRANSFER_E_READ, GetLastError());
    if (record->available == 0) return true;
    DWORD wanted = NextPiece(info, piece, record->available, blockSize, lengthKnown, length - *received);
    if (lengthKnown && *received == length) wanted = 1;  // only to see whether more comes
    record->read = 0;
    DWORD started = GetTickCount();
    // Into the record's block: a read left pending by a cancel may still land there.
    finished = InternetReadFile(request.get(), record->buffer, wanted, &record->read);
    step = AwaitTransferStep(request, finished, info->cancelEvent);
    if (step == TransferStep::Cancelled) return Stopped(info);
    if (step == TransferStep::Failed) return Fail(info, TRANSFER_E_READ, GetLastError());
    DWORD read = record->read;
    if (read == 0) return true;
    if (read > UINT32_MAX - *received ||  // beyond what 32-bit sizes can describe
        (lengthKnown && read > length - *received))  // more than the server declared
      return Fail(info, TRANSFER_E_INCOMPLETE, ERROR_INVALID_DATA);
    memcpy(info->buffer, record->buffer, read);
    if (!Continue(info, request.get(), TransferEvent::Data, *received + read, length,
                  info->buffer, read))
      return Stopped(info);
    *received += read;
    piece = AdaptPiece(piece, GetTickCount() - started, read, wanted, blockSize);
  }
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

void SetTransferTimeoutsForTesting(const TRANSFERTIMEOUTS* timeouts) {
  g_timeouts = timeouts ? *timeouts : kDefaultTransferTimeouts;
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
      // A body left unread (a cancel, a refused answer) is not waited for.
      if (ok) {
        request.Close();
        connection.Close();
      } else {
        request.CloseLater(connection.Detach());
      }
      SetLastError(error);
      return ok;
    }
    memcpy(current, next, sizeof(current));
  }
}
