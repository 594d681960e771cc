#pragma once
// HTTP and HTTPS GET with WinINet, streamed block by block to a callback.
//
// The session is asynchronous (OpenInternetSession): every step that can block on the
// network is a WinINet operation that TransferUrl waits for together with the
// caller's cancel event, so a cancel ends a transfer at once, whatever the server does.
// Each request carries the connect, send and receive time-outs, and redirects are
// followed here, one request per step, so that each target is checked before it is
// asked.
#include <windows.h>
#include <wininet.h>
#include <stdint.h>

#include "support/result.h"

constexpr RESULT TRANSFER_OK = PATCH_OK;
constexpr RESULT TRANSFER_E_NORESULT = PATCH_E_NORESULT;
constexpr RESULT TRANSFER_E_ABORTED = (RESULT)0xA0000001;     // the callback asked to stop
constexpr RESULT TRANSFER_E_OPENURL = (RESULT)0xA0000002;     // the URL could not be opened
constexpr RESULT TRANSFER_E_STATUS = (RESULT)0xA0000003;      // status unreadable or not 200
constexpr RESULT TRANSFER_E_LENGTH = (RESULT)0xA0000004;      // no Content-Length, not allowed
constexpr RESULT TRANSFER_E_READ = (RESULT)0xA0000007;        // reading the body failed
constexpr RESULT TRANSFER_E_INCOMPLETE = (RESULT)0xA0000009;  // fewer or more bytes than announced
constexpr RESULT TRANSFER_E_RANGE = (RESULT)0xA000000A;       // a part that is not the part asked

// TRANSFERINFO::flags
constexpr uint32_t TRANSFER_ALLOW_NO_LENGTH = 4;
// TRANSFERINFO::state
constexpr uint32_t TRANSFER_STATE_LENGTH_UNKNOWN = 1;
constexpr uint32_t TRANSFER_STATE_PARTIAL = 2;  // a 206: the body starts at rangeStart

// The largest piece a read asks for, and the one a transfer starts with. Pieces grow
// while reads return at once and shrink while they wait, so a fast link is read in
// large pieces and a slow one still shows its progress a few times a second.
constexpr uint32_t kTransferMaxPiece = 1u << 20;
constexpr uint32_t kTransferFirstPiece = 64u << 10;
constexpr uint32_t kTransferMinPiece = 16u << 10;

// Reload, no cache, no cookies, no automatic authentication, no UI, keep-alive, and
// an HTTP source may be redirected to HTTPS. An HTTPS source is never let down to
// plain HTTP: TransferUrl follows redirects itself and refuses that one before the
// plain request is made.
constexpr uint32_t TRANSFER_OPEN_FLAGS =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_RAW_DATA | INTERNET_FLAG_EXISTING_CONNECT |
    INTERNET_FLAG_PASSIVE | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
    INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS |
    INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NEED_FILE;

// The headers of every patch request.
extern const char kTransferHeaders[];

enum class TransferEvent : int {
  Begin = 1,          // before the URL is opened (no request handle)
  Opened = 2,         // the URL was opened
  Length = 3,         // before the body: total is the length (0 when unknown)
  Data = 5,           // a block: done counts it, data/length is the block
  Done = 6,           // the body was read completely
  LengthUnknown = 8,  // no usable Content-Length (only with TRANSFER_ALLOW_NO_LENGTH)
};

// Returns non-zero to go on, zero to stop the transfer.
typedef int (*TRANSFERCALLBACK)(HINTERNET request, TransferEvent event, uint32_t done,
                                uint32_t total, const void* data, uint32_t length,
                                void* context);

struct TRANSFERINFO {
  uint32_t flags;              // TRANSFER_ALLOW_NO_LENGTH or 0
  TRANSFERCALLBACK callback;   // may be null
  void* context;
  uint32_t openFlags;          // TRANSFER_OPEN_FLAGS or fewer
  void* buffer;                // read buffer, the caller's
  uint32_t bufferSize;         // the largest piece read (kTransferMaxPiece is enough)
  HANDLE cancelEvent;          // may be null; when signalled the transfer stops at once
  // Asked for with a "Range" header among the headers (bytes=rangeStart-): a 206 is
  // then accepted when its Content-Range is exactly that rest of the file, and Length
  // and Data count the part's bytes only. 0: only a 200 is accepted.
  uint32_t rangeStart;
  uint32_t pieceSize;          // 0: pieces as the link allows; else every read asks this
  uint32_t fullLength;         // set by TransferUrl: the whole file's length, when known
  RESULT result;               // set by TransferUrl
  uint32_t httpStatus;         // when one was read
  uint32_t state;              // TRANSFER_STATE_*
  // The system's code of the failure, 0 when there is none: a Windows or WinINet error,
  // or for a refused status HTTP_E_STATUS_* (0x80190000 + status).
  uint32_t systemError;
};

// At most this many redirects are followed; the next one fails the transfer.
constexpr int kMaxTransferRedirects = 10;

// Time-outs in milliseconds, set on every request. These are the values Windows'
// WinINet reports for a new request; set explicitly because not every WinINet gives
// a request time-outs of its own (Wine's waits without end).
struct TRANSFERTIMEOUTS {
  DWORD connect;
  DWORD send;
  DWORD receive;
};
constexpr TRANSFERTIMEOUTS kDefaultTransferTimeouts = {60000, 30000, 30000};
// For tests: the time-outs of later requests; null restores the defaults.
void SetTransferTimeoutsForTesting(const TRANSFERTIMEOUTS* timeouts);

// HTTP_E_STATUS_* of a status code: what the system calls a refused status.
constexpr uint32_t HttpStatusError(uint32_t status) { return 0x80190000u | (status & 0xFFFF); }

// The launcher's User-Agent (at most size - 1 characters; 256 is enough).
void BuildUserAgent(char* buffer, size_t size);
// Whether the program runs under Wine (looked up once).
bool IsRunningUnderWine();

// "%s://%s%s%s" of protocol, host, path and file; false when it does not fit into
// 1023 characters (buffer of at least 1024 bytes). Characters of path and file beyond
// ASCII (names in the system code page) are sent as percent-escaped UTF-8, the form
// servers and browsers use for such names; ASCII text is left as it is.
bool ComposeUrl(char* buffer, size_t size, const char* protocol, const char* host,
                const char* path, const char* file);
constexpr size_t kMaxUrlLength = 1023;

// One GET of url over a session of OpenInternetSession; every block of the body goes
// to info->callback. Only a final status of 200 is a success; 301, 302, 303, 307 and
// 308 are followed up to kMaxTransferRedirects times, never from https to http and
// never to another scheme. The system's last error is kept across the closing of the
// request. False with info->result and info->systemError set.
bool TransferUrl(HINTERNET session, const char* url, const char* headers, TRANSFERINFO* info);

// The answer's validator for a later "If-Range": its strong ETag, else its
// Last-Modified; "" when it has neither (a weak ETag cannot validate a range).
void ReadResponseValidator(HINTERNET request, char* validator, size_t size);

// Whether the answer of request declares a web page (text/html or
// application/xhtml+xml): what captive portals, proxies and CDN challenges send in
// place of a file.
bool IsWebPageResponse(HINTERNET request);

// Owns one WinINet handle.
class CInternetHandle {
 public:
  CInternetHandle() = default;
  explicit CInternetHandle(HINTERNET h) : h_(h) {}
  ~CInternetHandle() { Close(); }
  CInternetHandle(const CInternetHandle&) = delete;
  CInternetHandle& operator=(const CInternetHandle&) = delete;
  void Close() { if (h_) InternetCloseHandle(h_); h_ = nullptr; }
  void Attach(HINTERNET h) { Close(); h_ = h; }
  HINTERNET Detach() { HINTERNET h = h_; h_ = nullptr; return h; }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_ = nullptr;
};

// InternetOpenA with the User-Agent, preconfigured access and asynchronous operations,
// with the status callback that TransferUrl relies on; null on failure.
HINTERNET OpenInternetSession();
