#pragma once
// One WinINet request of an asynchronous session (OpenInternetSession), and the wait
// for each of its operations together with a cancel event.
//
// Ownership: an operation can still complete after its request was closed (a cancel
// under a WinINet that lets the blocked call finish first), so everything a pending
// operation writes lives in the request's record, and the record is freed only by the
// request's closing notification, possibly on a thread of WinINet's own after the
// transfer and even the job are over. Every handle is closed by the thread that opened
// it, once, except a request whose body was not read to its end: see CloseLater.
#include <windows.h>
#include <wininet.h>
#include <stdint.h>

#include "patcher/transfer.h"

// What the operations of one request write.
struct TRANSFERREQUEST {
  HANDLE completed;  // auto-reset: INTERNET_STATUS_REQUEST_COMPLETE arrived
  DWORD_PTR result;  // of the last completion
  DWORD error;
  DWORD available;   // of InternetQueryDataAvailable
  DWORD read;        // of InternetReadFile
  DWORD bufferSize;
  unsigned char buffer[1];  // bufferSize bytes, for InternetReadFile
};

// Gives session the status callback that completes and frees its requests' records.
bool WatchTransferRequests(HINTERNET session);

// One request handle and its record. Before the handle exists the record is this
// object's; once it exists, closing the handle hands the record to the closing
// notification, and neither is touched here again.
class CTransferRequest {
 public:
  CTransferRequest() = default;
  ~CTransferRequest() { Close(); }
  CTransferRequest(const CTransferRequest&) = delete;
  CTransferRequest& operator=(const CTransferRequest&) = delete;

  // A GET of path on connection (of a watched session) with a record whose buffer
  // holds bufferSize bytes.
  bool Open(HINTERNET connection, const char* path, DWORD flags, DWORD bufferSize);
  void Close();
  // Closes the request, then connection (its parent, which is taken over), on a
  // thread of the system's pool. A request closed before its body ended may read the
  // rest of the body first to keep the connection (Wine's WinINet does, for as long
  // as data keeps coming at once): on a fast link that is seconds of a cancelled
  // transfer, which must end at once. Closing the parent first would close the
  // request on this thread.
  void CloseLater(HINTERNET connection);
  HINTERNET get() const { return handle_; }
  TRANSFERREQUEST* record() const { return record_; }

 private:
  HINTERNET handle_ = nullptr;
  TRANSFERREQUEST* record_ = nullptr;
};

enum class TransferStep { Done, Failed, Cancelled };

// The outcome of a WinINet call on the request that returned finished: at once, or
// when its completion or cancelEvent (may be null) arrives. Failed leaves the
// operation's error as the last error.
TransferStep AwaitTransferStep(const CTransferRequest& request, BOOL finished, HANDLE cancelEvent);

// Closes request and then connection: here when the body was read to its end, else on
// a thread of the pool (CloseLater), so that an answer left unread (a cancel, a refused
// answer) is not waited for.
void EndTransferRequest(CTransferRequest* request, CInternetHandle* connection, bool bodyRead);

// The parts of an http: or https: URL that a request needs.
struct TRANSFERURL {
  bool secure;
  INTERNET_PORT port;
  char host[INTERNET_MAX_HOST_NAME_LENGTH];
  char path[kMaxUrlLength + 1];  // path and query
};

// False with the last error for a URL that is not http: or https: or does not fit.
bool SplitTransferUrl(const char* url, TRANSFERURL* parts);

// Connects to the URL's host and sends a GET of its path with headers (may be null):
// the request flags of openFlags (TRANSFER_OPEN_FLAGS or fewer) with no redirect that
// WinINet would follow on its own, the time-outs on the connection and the request, a
// record buffer of bufferSize bytes. What was made is owned by connection and request,
// on failure too. Done once the answer's headers arrived; Failed leaves the error as
// the last error.
TransferStep SendTransferRequest(HINTERNET session, const TRANSFERURL& url, const char* headers,
                                 uint32_t openFlags, DWORD bufferSize, HANDLE cancelEvent,
                                 CInternetHandle* connection, CTransferRequest* request);

// The answer's status as a number; false with the last error.
bool ReadHttpStatus(HINTERNET request, DWORD* status);

// What an answer of status to the request for url says of a redirect, for a caller that
// follows redirects itself: Answered when it is none (or a 301, 302, 303, 307 or 308
// without a Location: that answer is then taken as it is), Redirected with the next URL
// (absolute) in next, Refused with the last error set for a target that is not http:
// or https: (ERROR_HTTP_REDIRECT_FAILED) or that leaves https: for http:
// (ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR).
enum class RedirectStep { Answered, Redirected, Refused };
RedirectStep CheckTransferRedirect(HINTERNET request, DWORD status, const char* url, bool secure, char* next,
                                   DWORD size);
// Content-Length as a whole decimal number; false with *error when it is missing
// (the query's error) or no such number (ERROR_HTTP_INVALID_HEADER).
bool ReadContentLength(HINTERNET request, uint64_t* length, DWORD* error);

// What a 206 answer's Content-Range names: "bytes FIRST-LAST/TOTAL", TOTAL "*" when
// the server does not say.
struct CONTENTRANGE {
  uint64_t first;
  uint64_t last;
  uint64_t total;  // 0 for "*"
};
// False when the header is missing or not that shape with FIRST <= LAST < TOTAL.
bool ReadContentRange(HINTERNET request, CONTENTRANGE* range);

// As the last byte of a part: up to the end of the file.
constexpr uint64_t kRangeToFileEnd = UINT64_MAX;
// Whether a 206 answer whose Content-Length is length holds exactly the part asked:
// its Content-Range names the bytes first to last (kRangeToFileEnd: to the end of a
// file whose size it names) and length is that many bytes. *range is what it names.
bool IsAskedPart(HINTERNET request, uint64_t first, uint64_t last, uint64_t length,
                 CONTENTRANGE* range);

// Reading a body: each piece goes to a sink, which returns false to stop.
typedef bool (*BODYSINK)(const void* data, uint32_t length, void* context);

enum class BodyEnd {
  Done,        // no data is available any more
  ReadFailed,  // error says why
  TooLong,     // more than limit bytes came
  Stopped,     // the sink said stop
  Cancelled,   // the cancel event came first
};

struct BODYREAD {
  HANDLE cancelEvent;  // may be null
  DWORD blockSize;     // the largest read, at most the record's buffer
  // 0: pieces as the link allows; they grow while reads return at once and shrink
  // while they wait. Else every read asks this many bytes.
  DWORD pieceSize;
  uint64_t limit;      // the most bytes the body may hold
  BODYSINK sink;
  void* context;
  uint64_t received;   // set: the bytes handed to the sink
  DWORD error;         // set with ReadFailed
};

// Reads the body of request until no data is available, never handing on a byte
// beyond limit; each piece lies in the request's record buffer while the sink runs.
BodyEnd ReadTransferBody(const CTransferRequest& request, BODYREAD* read);
