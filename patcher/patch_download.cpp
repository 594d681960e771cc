#include "patcher/patch_download.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "patcher/download_store.h"
#include "patcher/transfer.h"
#include "support/allocator.h"
#include "support/crc32.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/stream_bytes.h"
#include "support/system.h"

namespace {

// A dropped connection is asked again this many times, after these pauses.
constexpr int kMaxRetries = 3;
constexpr DWORD kRetryPauseMs[kMaxRetries] = {1000, 2000, 4000};
// How often the sidecar of a download in progress is brought up to date.
constexpr DWORD kCheckpointMs = 1000;

uint32_t g_pieceSize = 0;  // for the benchmark: 0, or every read asks this many bytes

// One file's download: into an item of the store (patch entries) or into a temporary
// stream (the patch list).
struct DOWNLOAD {
  PATCHJOB* job;
  const char* baseName;
  uint32_t maxBytes;
  TRANSFERINFO* info;
  // The store's item, or the temporary stream.
  bool stored;
  DOWNLOADITEM item;
  CHandle part;
  CStreamRef temp;
  uint32_t offset;         // where the current answer's body starts in the file
  DWORD lastCheckpoint;
  DWORD writeError;        // why the body was refused or the file took no more
  bool webPage;            // a web page came for a file that is none
  bool versionChanged;     // a 206 of another version of the file: start over
};

// The zero timeout makes this a poll that does not block the transfer. A job without a cancelEvent
// counts as not cancelled.
bool IsCancelled(const PATCHJOB* job) {
  return job->cancelEvent && WaitForSingleObject(job->cancelEvent, 0) == WAIT_OBJECT_0;
}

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

// An item can go on in a later request only when the server named its version and
// its length.
bool IsResumable(const DOWNLOADITEM& item) { return item.validator[0] && item.length; }

// Brings the sidecar up to date. While the download goes on, the part's bytes are
// flushed first, so that even a power cut leaves the sidecar vouching only for bytes
// on the disk. Where the download stops (it is complete, cancelled or failed) they are
// not: the flush of up to a second of a fast link's data would hold up the player's
// close and the hand-over, and the CRC check of the next run catches bytes a power
// cut lost at that moment (the file then starts over).
void Checkpoint(DOWNLOAD* d, bool flushPart = true) {
  d->lastCheckpoint = GetTickCount();
  if (d->stored && IsResumable(d->item)) SaveDownloadItem(d->item, flushPart ? d->part.get() : nullptr);
}

// The start of a fresh body at byte 0: the part is emptied and the item describes the
// version the answer names.
bool StartOver(DOWNLOAD* d, HINTERNET request) {
  d->offset = 0;
  if (!d->stored) return d->temp->SetSize(0);
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(d->part.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(d->part.get()))
    return false;
  ReadResponseValidator(request, d->item.validator, sizeof(d->item.validator));
  d->item.length = (d->info->state & TRANSFER_STATE_LENGTH_UNKNOWN) ? 0 : d->info->fullLength;
  d->item.have = 0;
  d->item.crc = 0;
  d->item.complete = false;
  Checkpoint(d, false);  // nothing to vouch for yet: the old sidecar goes, cheaply
  return true;
}

// A 206 must continue the version on disk: the same validator, the same length.
bool ContinuesItem(DOWNLOAD* d, HINTERNET request) {
  char validator[kValidatorSize];
  ReadResponseValidator(request, validator, sizeof(validator));
  if ((validator[0] && strcmp(validator, d->item.validator) != 0) ||
      d->info->fullLength != d->item.length)
    return false;
  d->offset = d->item.have;
  return true;
}

bool OnLength(DOWNLOAD* d, HINTERNET request) {
  if (IsWebPageResponse(request) && !IsWebPageName(d->baseName)) {
    d->webPage = true;
    return false;
  }
  if (d->maxBytes && d->info->fullLength > d->maxBytes) {
    d->writeError = ERROR_FILE_TOO_LARGE;
    return false;
  }
  bool partial = (d->info->state & TRANSFER_STATE_PARTIAL) != 0;
  if (partial && !ContinuesItem(d, request)) {
    d->versionChanged = true;
    return false;
  }
  if (!partial && !StartOver(d, request)) {
    d->writeError = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    return false;
  }
  // The first progress tells a display the bytes it goes on from.
  const PATCHEVENTS& events = d->job->events;
  events.Status(PatchStatus::Downloading, events.context);
  events.FileProgress(d->offset, d->info->fullLength, events.context);
  return true;
}

bool WriteAt(DOWNLOAD* d, uint32_t position, const void* data, uint32_t length) {
  if (!d->stored) {
    size_t written = 0;
    return d->temp->WriteAt(position, data, length, &written) && written == length;
  }
  OVERLAPPED at = {};
  at.Offset = position;
  DWORD written = 0;
  if (!WriteFile(d->part.get(), data, length, &written, &at)) return false;
  if (written != length) {  // a volume that took only part of it is full
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  d->item.crc = Crc32Update(d->item.crc, data, length);
  d->item.have = position + length;
  if (GetTickCount() - d->lastCheckpoint >= kCheckpointMs) Checkpoint(d);
  return true;
}

int OnTransferEvent(HINTERNET request, TransferEvent event, uint32_t done, uint32_t,
                    const void* data, uint32_t length, void* context) {
  DOWNLOAD* d = static_cast<DOWNLOAD*>(context);
  const PATCHEVENTS& events = d->job->events;
  if (IsCancelled(d->job)) return 0;
  uint32_t total = d->info->fullLength;
  switch (event) {
    case TransferEvent::Begin:
      events.SetText(d->baseName, events.context);
      events.Status(PatchStatus::Getting, events.context);
      events.FileProgress(0, 0, events.context);
      break;
    case TransferEvent::Length:
      return OnLength(d, request) ? 1 : 0;
    case TransferEvent::Data: {
      uint32_t end = d->offset + done;
      if (d->maxBytes && end > d->maxBytes) {  // no length was declared
        d->writeError = ERROR_FILE_TOO_LARGE;
        return 0;
      }
      if (!WriteAt(d, end - length, data, length)) {
        DWORD error = GetLastError();
        d->writeError = error ? error : ERROR_WRITE_FAULT;
        return 0;
      }
      events.FileProgress(end, total, events.context);
      break;
    }
    case TransferEvent::Done:
      events.FileProgress(d->offset + done, total, events.context);
      break;
    default:
      break;
  }
  return 1;
}

// Returns a pointer into path, not a copy: "a/b.pak" gives "b.pak", and a path ending in '/' gives
// an empty text.
const char* BaseNameOf(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

// A failure that another request may not meet: the connection dropped or could not be
// made, the body stopped short, the server was briefly unable to answer.
bool IsRetryable(const TRANSFERINFO& info) {
  switch (info.result) {
    case TRANSFER_E_READ:
      return true;
    case TRANSFER_E_INCOMPLETE:
      return info.systemError == ERROR_HANDLE_EOF;  // short; more than declared is a lie
    case TRANSFER_E_OPENURL:
      switch (info.systemError) {
        case ERROR_INTERNET_TIMEOUT:
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
        case ERROR_INTERNET_CANNOT_CONNECT:
        case ERROR_INTERNET_CONNECTION_ABORTED:
        case ERROR_INTERNET_CONNECTION_RESET:
        case ERROR_HTTP_INVALID_SERVER_RESPONSE: return true;
        default: return false;
      }
    case TRANSFER_E_STATUS:
      return info.httpStatus == 502 || info.httpStatus == 503 || info.httpStatus == 504;
    default:
      return false;
  }
}

// The headers of the next request: a range from what is on disk, validated by the
// version it belongs to, when the item can go on.
void ComposeHeaders(const DOWNLOAD& d, char* headers, size_t size, uint32_t* rangeStart) {
  *rangeStart = 0;
  if (d.stored && IsResumable(d.item) && d.item.have > 0 && d.item.have < d.item.length) {
    *rangeStart = d.item.have;
    _snprintf(headers, size, "%sRange: bytes=%u-\r\nIf-Range: %s\r\n", kTransferHeaders,
              d.item.have, d.item.validator);
  } else {
    _snprintf(headers, size, "%s", kTransferHeaders);
  }
  headers[size - 1] = 0;
}

// Waits a retry's pause; false when the job was cancelled meanwhile.
bool PauseBeforeRetry(const PATCHJOB* job, int attempt) {
  DWORD pause = kRetryPauseMs[attempt];
  if (!job->cancelEvent) {
    Sleep(pause);
    return true;
  }
  return WaitForSingleObject(job->cancelEvent, pause) == WAIT_TIMEOUT;
}

void ForgetItem(DOWNLOAD* d) {
  d->part.Close();
  RemoveDownloadItem(d->item.url);
  char url[kDownloadUrlSize];
  memcpy(url, d->item.url, sizeof(url));
  memset(&d->item, 0, sizeof(d->item));
  memcpy(d->item.url, url, sizeof(url));
}

// The transfers of one file until its body is complete or it fails for good.
bool Transfer(DOWNLOAD* d, const char* url) {
  TRANSFERINFO& info = *d->info;
  bool restarted = false;
  for (int attempt = 0;;) {
    if (d->stored && !d->part.IsValid() && !OpenDownloadPart(url, &d->part)) {
      d->writeError = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
      return false;
    }
    char headers[kValidatorSize + 256];
    ComposeHeaders(*d, headers, sizeof(headers), &info.rangeStart);
    d->versionChanged = false;
    bool ok = TransferUrl(d->job->session, url, headers, &info);
    DebugTrace("IDF Runes: %08X-%03u-%X\r\n", static_cast<unsigned>(info.result),
               static_cast<unsigned>(info.httpStatus), static_cast<unsigned>(info.state));
    if (ok) return true;
    if (d->webPage || d->writeError || IsCancelled(d->job)) return false;
    // Another version, a part that is not the one asked, a range beyond the file: the
    // file starts over once, never mixing two versions.
    bool wrongPart = d->versionChanged || info.result == TRANSFER_E_RANGE ||
                     (info.result == TRANSFER_E_STATUS && info.httpStatus == 416 && info.rangeStart);
    if (wrongPart && d->stored && !restarted) {
      restarted = true;
      ForgetItem(d);
      continue;
    }
    if (!IsRetryable(info) || attempt == kMaxRetries) return false;
    Checkpoint(d);
    const PATCHEVENTS& events = d->job->events;
    events.SetText(d->baseName, events.context);
    events.SetValue(static_cast<uint32_t>(attempt + 1), events.context);
    events.Status(PatchStatus::Retrying, events.context);
    if (!PauseBeforeRetry(d->job, attempt)) return false;
    ++attempt;
  }
}

// The one place where a downloaded file is handed on: its whole body arrived and its
// length is the one the server declared. *out is a new stream over it for reading.
bool HandOnCompleteBody(DOWNLOAD* d, CStream** out) {
  if (!d->stored) {
    *out = d->temp.detach();
    return true;
  }
  if (!d->item.length) d->item.length = d->item.have;  // a body without a declared length
  if (d->item.have != d->item.length) {
    d->writeError = ERROR_INVALID_DATA;
    return false;
  }
  // Only a later run needs the mark: a sidecar that cannot be written now leaves the
  // last one, which vouches for fewer bytes, and the body is handed on all the same.
  d->item.complete = true;
  SaveDownloadItem(d->item, nullptr);
  d->part.Close();
  char path[MAX_PATH];
  DownloadItemPath(d->item.url, "part", path, sizeof(path));
  if (!OpenFileStream(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr, nullptr, out)) {
    d->writeError = GetLastError() ? GetLastError() : ERROR_OPEN_FAILED;
    return false;
  }
  return true;
}

// An item that a previous run completed: nothing is asked of the server.
void ReportStoredComplete(const DOWNLOAD& d) {
  const PATCHEVENTS& events = d.job->events;
  events.SetText(d.baseName, events.context);
  events.Status(PatchStatus::Getting, events.context);
  events.Status(PatchStatus::Downloading, events.context);
  events.FileProgress(d.item.length, d.item.length, events.context);
}

bool Download(PATCHJOB* job, const char* path, const char* host, bool stored, uint32_t maxBytes,
              CStream** out) {
  *out = nullptr;
  TRANSFERINFO info = {};
  info.result = TRANSFER_E_NORESULT;
  DOWNLOAD d = {};
  d.job = job;
  d.baseName = BaseNameOf(path);
  d.maxBytes = maxBytes;
  d.info = &info;
  d.stored = stored;
  char url[kMaxUrlLength + 1];
  CAllocPtr buffer;
  bool ok = false;
  if (!ComposeUrl(url, sizeof(url), job->webProt, host, job->webPath, path)) {
    info.systemError = ERROR_INTERNET_INVALID_URL;
  } else if (!stored && !CreateTempStream("~vor", FILE_SHARE_READ, nullptr, d.temp.put())) {
    d.writeError = GetLastError();
  } else if (!(buffer = CAllocPtr(Allocate(kTransferMaxPiece)))) {
    d.writeError = ERROR_OUTOFMEMORY;
  } else {
    bool cancelled = false;
    if (stored && !LoadDownloadItem(url, job->cancelEvent, &d.item, &cancelled))
      memcpy(d.item.url, url, sizeof(url));
    if (cancelled) {
      info.result = TRANSFER_E_ABORTED;
      info.systemError = ERROR_CANCELLED;
      d.item.url[0] = 0;  // what an earlier run left stays as it was
    } else if (stored && d.item.complete) {
      ReportStoredComplete(d);
      ok = true;
    } else {
      info.flags = (job->webFlag & 1) ? TRANSFER_ALLOW_NO_LENGTH : 0;
      info.callback = OnTransferEvent;
      info.context = &d;
      info.openFlags = TRANSFER_OPEN_FLAGS;
      info.buffer = buffer.get();
      info.bufferSize = kTransferMaxPiece;
      info.pieceSize = g_pieceSize;
      info.cancelEvent = job->cancelEvent;
      ok = Transfer(&d, url);
    }
    ok = ok && HandOnCompleteBody(&d, out);
  }
  if (ok) return true;
  if (stored && d.item.url[0]) {
    // What can go on next run stays; a lie, or a body that cannot be resumed, does not.
    bool lied = (info.result == TRANSFER_E_INCOMPLETE && info.systemError == ERROR_INVALID_DATA) ||
                info.result == TRANSFER_E_RANGE || d.versionChanged;
    // A full disk gets its space back at once; the player can try again when there is more.
    bool full = d.writeError == ERROR_DISK_FULL || d.writeError == ERROR_HANDLE_DISK_FULL;
    bool keep = IsResumable(d.item) && !d.webPage && !lied && !full;
    if (keep) Checkpoint(&d, false);
    d.part.Close();
    if (!keep) RemoveDownloadItem(d.item.url);
  }
  if (d.webPage) {
    job->events.SetText(path, job->events.context);
    job->events.SetValue(0, job->events.context);
    job->events.Status(PatchStatus::GotWebPage, job->events.context);
    return false;
  }
  // The file's own failure explains more than the stop it caused.
  uint32_t code = d.writeError ? d.writeError : info.systemError;
  job->events.SetText(path, job->events.context);
  job->events.SetValue(code, job->events.context);
  job->events.Status(PatchStatus::GetFailed, job->events.context);
  return false;  // releasing a temporary stream deletes its file
}

}  // namespace

void SetDownloadPieceSizeForTesting(uint32_t bytes) { g_pieceSize = bytes; }

bool DownloadPatchFile(PATCHJOB* job, const char* path, const char* host, CStream** out,
                       uint32_t maxBytes) {
  return Download(job, path, host, false, maxBytes, out);
}

bool DownloadPatchEntry(PATCHJOB* job, const char* path, const char* host, CStream** out) {
  return Download(job, path, host, true, 0, out);
}

void ForgetPatchEntry(PATCHJOB* job, const char* path, const char* host) {
  char url[kMaxUrlLength + 1];
  if (ComposeUrl(url, sizeof(url), job->webProt, host, job->webPath, path)) RemoveDownloadItem(url);
}

const char* ChooseEntryHost(PATCHJOB* job, const char* path) {
  for (int i = 0; i < job->mirrorCount && job->mirrorCount > 1; ++i) {
    char url[kMaxUrlLength + 1];
    char info[MAX_PATH];
    if (!ComposeUrl(url, sizeof(url), job->webProt, job->mirrors[i], job->webPath, path)) continue;
    DownloadItemPath(url, "info", info, sizeof(info));
    if (IsExistingFile(info)) return job->mirrors[i];
  }
  return PickMirror(job);
}

bool EntryUrlHashes(PATCHJOB* job, const PATCHLISTITEM* entries, size_t count, uint64_t** hashes,
                    size_t* hashCount) {
  *hashes = nullptr;
  *hashCount = 0;
  size_t mirrors = static_cast<size_t>(job->mirrorCount);
  if (count > SIZE_MAX / sizeof(uint64_t) / (mirrors ? mirrors : 1)) return false;
  size_t slots = count * mirrors;
  uint64_t* list = static_cast<uint64_t*>(Allocate((slots ? slots : 1) * sizeof(uint64_t)));
  if (!list) return false;
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    for (size_t m = 0; m < mirrors; ++m) {
      char url[kMaxUrlLength + 1];
      if (ComposeUrl(url, sizeof(url), job->webProt, job->mirrors[m], job->webPath, entries[i].name))
        list[n++] = DownloadUrlHash(url);
    }
  }
  qsort(list, n, sizeof(uint64_t), [](const void* a, const void* b) {
    uint64_t x = *static_cast<const uint64_t*>(a), y = *static_cast<const uint64_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
  *hashes = list;
  *hashCount = n;
  return true;
}

bool FetchPatchList(PATCHJOB* job, char** text, size_t* length) {
  *text = nullptr;
  *length = 0;
  CStreamRef stream;
  if (!DownloadPatchFile(job, job->webList, job->webSite, stream.put(), kMaxPatchListBytes))
    return false;
  CAllocPtr bytes;
  if (!ReadStreamBytes(stream.get(), SIZE_MAX, &bytes, length)) return false;
  *text = static_cast<char*>(bytes.release());
  return true;
}
