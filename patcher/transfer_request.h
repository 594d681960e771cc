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
