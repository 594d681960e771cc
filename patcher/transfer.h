#pragma once
// HTTP and HTTPS GET with WinINet, streamed block by block to a callback.
#include <windows.h>
#include <wininet.h>
#include <stdint.h>

#include "support/result.h"

constexpr RESULT TRANSFER_OK = PATCH_OK;
constexpr RESULT TRANSFER_E_NORESULT = PATCH_E_NORESULT;
constexpr RESULT TRANSFER_E_ABORTED = (RESULT)0xA0000001;     // the callback asked to stop
constexpr RESULT TRANSFER_E_OPENURL = (RESULT)0xA0000002;     // InternetOpenUrlA failed
constexpr RESULT TRANSFER_E_STATUS = (RESULT)0xA0000003;      // status unreadable or >= 400
constexpr RESULT TRANSFER_E_LENGTH = (RESULT)0xA0000004;      // no Content-Length, not allowed
constexpr RESULT TRANSFER_E_READ = (RESULT)0xA0000007;        // reading the body failed
constexpr RESULT TRANSFER_E_INCOMPLETE = (RESULT)0xA0000009;  // fewer or more bytes than announced

// TRANSFERINFO::flags
constexpr uint32_t TRANSFER_ALLOW_NO_LENGTH = 4;
// TRANSFERINFO::state
constexpr uint32_t TRANSFER_STATE_LENGTH_UNKNOWN = 1;

// Reload, no cache, no cookies, no automatic authentication, no UI, keep-alive, and
// an HTTP source may be redirected to HTTPS. An HTTPS source is never let down to
// plain HTTP: WinINet refuses that redirect, and TransferUrl checks the final URL.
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
  uint32_t openFlags;          // for InternetOpenUrlA
  void* buffer;                // read buffer, the caller's
  uint32_t bufferSize;
  RESULT result;               // set by TransferUrl
  uint32_t httpStatus;         // when one was read
  uint32_t state;              // TRANSFER_STATE_*
};

// The launcher's User-Agent (at most size - 1 characters; 256 is enough).
void BuildUserAgent(char* buffer, size_t size);
// Whether the program runs under Wine (looked up once).
bool IsRunningUnderWine();

// "%s://%s%s%s" of protocol, host, path and file; false when it does not fit into
// 1023 characters (buffer of at least 1024 bytes).
bool ComposeUrl(char* buffer, size_t size, const char* protocol, const char* host,
                const char* path, const char* file);
constexpr size_t kMaxUrlLength = 1023;

// One GET of url; every block of the body goes to info->callback. The system's last
// error is kept across the closing of the request. False with info->result set.
bool TransferUrl(HINTERNET session, const char* url, const char* headers, TRANSFERINFO* info);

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

// InternetOpenA with the User-Agent, preconfigured access and no options; null on failure.
HINTERNET OpenInternetSession();
