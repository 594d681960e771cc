#include "patcher/patch_download.h"

#include "patcher/transfer.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/system.h"

#include <string.h>

namespace {

constexpr uint32_t kTransferBufferSize = 8192;

struct TRANSFERCONTEXT {
  PATCHJOB* job;
  CStream* stream;
  const char* baseName;
  uint32_t maxBytes;  // a larger body is refused (0: no limit)
  DWORD writeError;   // why the body was refused or the file took no more, 0 while it does
  bool webPage;       // a web page came for a file that is none
};

// Whether a name is a web page itself (served as text/html by right).
bool IsWebPageName(const char* name) {
  static const char* const kPageSuffixes[] = {".htm", ".html", ".xhtml", ".shtml"};
  size_t length = strlen(name);
  for (const char* suffix : kPageSuffixes) {
    size_t n = strlen(suffix);
    if (length >= n && _stricmp(name + length - n, suffix) == 0) return true;
  }
  return false;
}

bool IsCancelled(const PATCHJOB* job) {
  return job->cancelEvent && WaitForSingleObject(job->cancelEvent, 0) == WAIT_OBJECT_0;
}

int OnPatchTransferEvent(HINTERNET request, TransferEvent event, uint32_t done, uint32_t total,
                         const void* data, uint32_t length, void* context) {
  TRANSFERCONTEXT* transfer = static_cast<TRANSFERCONTEXT*>(context);
  PATCHJOB* job = transfer->job;
  const PATCHEVENTS& events = job->events;
  if (IsCancelled(job)) return 0;
  switch (event) {
    case TransferEvent::Begin:
      events.SetText(transfer->baseName, events.context);
      events.Status(PatchStatus::Getting, events.context);
      events.FileProgress(0, 0, events.context);
      break;
    case TransferEvent::Length:
      if (IsWebPageResponse(request) && !IsWebPageName(transfer->baseName)) {
        transfer->webPage = true;
        return 0;
      }
      if (transfer->maxBytes && total > transfer->maxBytes) {
        transfer->writeError = ERROR_FILE_TOO_LARGE;
        return 0;
      }
      events.Status(PatchStatus::Downloading, events.context);
      events.FileProgress(0, total, events.context);
      break;
    case TransferEvent::Data: {
      if (transfer->maxBytes && done > transfer->maxBytes) {  // no length was declared
        transfer->writeError = ERROR_FILE_TOO_LARGE;
        return 0;
      }
      size_t written = 0;
      if (!transfer->stream->Write(data, length, &written) || written != length) {
        DWORD error = GetLastError();
        transfer->writeError = error ? error : ERROR_WRITE_FAULT;
        return 0;
      }
      events.FileProgress(done, total, events.context);
      break;
    }
    case TransferEvent::Done:
      events.FileProgress(done, total, events.context);
      break;
    default:
      break;
  }
  return 1;
}

const char* BaseNameOf(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

}  // namespace

bool DownloadPatchFile(PATCHJOB* job, const char* path, const char* host, CStream** out,
                       uint32_t maxBytes) {
  *out = nullptr;
  TRANSFERCONTEXT context = {job, nullptr, BaseNameOf(path), maxBytes, 0, false};
  CStreamRef stream;
  char url[kMaxUrlLength + 1];
  bool ok = false;
  TRANSFERINFO info = {};
  info.result = TRANSFER_E_NORESULT;
  if (!CreateTempStream("~vor", FILE_SHARE_READ, nullptr, stream.put())) {
    context.writeError = GetLastError();
  } else if (!ComposeUrl(url, sizeof(url), job->webProt, host, job->webPath, path)) {
    info.systemError = ERROR_INTERNET_INVALID_URL;
  } else {
    context.stream = stream.get();
    unsigned char buffer[kTransferBufferSize];
    info.flags = (job->webFlag & 1) ? TRANSFER_ALLOW_NO_LENGTH : 0;
    info.callback = OnPatchTransferEvent;
    info.context = &context;
    info.openFlags = TRANSFER_OPEN_FLAGS;
    info.buffer = buffer;
    info.bufferSize = sizeof(buffer);
    info.cancelEvent = job->cancelEvent;
    ok = TransferUrl(job->session, url, kTransferHeaders, &info);
  }
  DebugTrace("IDF Runes: %08X-%03u-%X\r\n", static_cast<unsigned>(info.result),
             static_cast<unsigned>(info.httpStatus), static_cast<unsigned>(info.state));
  if (!ok && context.webPage) {
    job->events.SetText(path, job->events.context);
    job->events.SetValue(0, job->events.context);
    job->events.Status(PatchStatus::GotWebPage, job->events.context);
    return false;
  }
  if (!ok) {
    // The temporary file's own failure explains more than the stop it caused.
    uint32_t code = context.writeError ? context.writeError : info.systemError;
    job->events.SetText(path, job->events.context);
    job->events.SetValue(code, job->events.context);
    job->events.Status(PatchStatus::GetFailed, job->events.context);
    return false;  // releasing the stream deletes the file
  }
  *out = stream.detach();
  return true;
}

bool FetchPatchList(PATCHJOB* job, char** text, size_t* length) {
  *text = nullptr;
  *length = 0;
  CStreamRef stream;
  if (!DownloadPatchFile(job, job->webList, job->webSite, stream.put(), kMaxPatchListBytes))
    return false;
  uint64_t size = 0;
  if (!stream->GetSize(&size) || size >= SIZE_MAX) return false;
  CAllocPtr buffer(Allocate(static_cast<size_t>(size) + 1));
  if (!buffer) return false;
  size_t done = 0;
  char* bytes = buffer.as<char>();
  if (size && (!stream->ReadAt(0, bytes, static_cast<size_t>(size), &done) || done != size))
    return false;
  bytes[size] = 0;
  *text = static_cast<char*>(buffer.release());
  *length = static_cast<size_t>(size);
  return true;
}
