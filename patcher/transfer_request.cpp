#include "patcher/transfer_request.h"

#include <stddef.h>

namespace {

// From the process heap rather than the program's allocator: a record may outlive the
// job, and the allocator's accounting ends with the program.
TRANSFERREQUEST* NewRequestRecord(DWORD bufferSize) {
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

}  // namespace

bool WatchTransferRequests(HINTERNET session) {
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
  if (GetLastError() != ERROR_IO_PENDING) return TransferStep::Failed;
  HANDLE waits[2] = {request.record()->completed, cancelEvent};
  DWORD woke = WaitForMultipleObjects(cancelEvent ? 2 : 1, waits, FALSE, INFINITE);
  if (woke == WAIT_OBJECT_0 + 1) return TransferStep::Cancelled;
  if (woke != WAIT_OBJECT_0) return TransferStep::Failed;
  if (!request.record()->result) {
    SetLastError(request.record()->error);
    return TransferStep::Failed;
  }
  return TransferStep::Done;
}
