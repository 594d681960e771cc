#include "patcher/patch_process.h"

#include <string.h>

#include "patcher/handlers/vorn_han.h"
#include "patcher/download_store.h"
#include "patcher/patch_download.h"
#include "patcher/patch_signature.h"
#include "patcher/patcher_han_event_sink.h"
#include "patcher/transfer.h"
#include "patcher/worker_mgr.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

// The zero timeout makes this a poll that does not block; a null event counts as not cancelled.
bool IsCancelled(HANDLE cancelEvent) {
  return cancelEvent && WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0;
}

void SendStatus(const PATCHJOB* job, PatchStatus status) {
  job->events.Status(status, job->events.context);
}

void SendText(const PATCHJOB* job, const char* text) {
  job->events.SetText(text, job->events.context);
}

// A failure of the state file: its name, the system's error code, the status.
void SendStateFailure(const PATCHJOB* job, PatchStatus status, DWORD error) {
  // Text and value go before the status, because a receiver reads them as the arguments of the
  // status that follows.
  SendText(job, job->infFile);
  job->events.SetValue(error, job->events.context);
  SendStatus(job, status);
}

// Everything of a section from its open state file to the commit; the state file
// stays open throughout. True when the section completed and its state was written.
// With signed sums every file is fetched and checked before the first is applied.
bool ApplyNewEntries(PATCHJOB* job, CStream* state, uint32_t lastIndex, CPatchList* list,
                     const CSignedSums& sums) {
  CPatcherHanEventSink* sink = CPatcherHanEventSink::Create(&job->events, job->cancelEvent);
  if (!sink) return false;
  bool made = sink->CreateHandlerManager(&job->handlers);
  IVornHanEventSink* sinkRef = sink;
  if (!made) {
    sinkRef->Release(&sinkRef);
    return false;
  }
  SelectNewPatches(list, lastIndex, job->infPatchMin, job->infPatchMax);
  uint32_t count = static_cast<uint32_t>(list->Count());
  // The download store keeps this section's new entries only (what an interrupted run
  // left of them goes on); once the state is written they go too.
  uint64_t* hashes = nullptr;
  size_t hashCount = 0;
  bool hashed = EntryUrlHashes(job, list->Items(), count, &hashes, &hashCount);
  if (hashed && count) PruneDownloadStore(hashes, hashCount, true);
  CCheckedPatchFiles checked;
  bool finished = !sums.IsActive() || checked.FetchAll(job, *list, job->handlers, sums);
  for (uint32_t j = 0; finished && j < count; ++j) {
    const PATCHLISTITEM& entry = list->Items()[j];
    SendText(job, "");
    job->events.TotalProgress(j, count, job->events.context);
    if (IsCancelled(job->cancelEvent)) {
      finished = false;
      break;
    }
    const char* baseName = PatchBaseName(entry.name);
    uint32_t flags = (entry.flags & PATCHFLAG_DELETE) ? HANFLAG_DELETE : 0;
    CStreamRef data;
    const char* host = ChooseEntryHost(job, entry.name);
    if (job->handlers->WantsData(baseName, flags) &&
        !(sums.IsActive() ? checked.Take(j, data.put()) : DownloadPatchEntry(job, entry.name, host, data.put()))) {
      finished = false;
      break;
    }
    bool processed = job->handlers->Process(baseName, job->pakFile, flags, data.get());
    data = CStreamRef();
    if (!processed) {
      // What the handler refused is not kept for the next run: the server may fix it.
      ForgetPatchEntry(job, entry.name, host);
      finished = false;
      break;
    }
    lastIndex = entry.index;
    if (entry.flags & PATCHFLAG_OBLITERATE) job->run->skipRemaining = true;
    if (entry.flags & PATCHFLAG_STOP) break;
  }
  bool outcome = false;
  if (finished && job->handlers->CommitAll()) {
    uint8_t bytes[4] = {static_cast<uint8_t>(lastIndex), static_cast<uint8_t>(lastIndex >> 8),
                        static_cast<uint8_t>(lastIndex >> 16),
                        static_cast<uint8_t>(lastIndex >> 24)};
    size_t written = 0;
    SetLastError(ERROR_SUCCESS);
    if (state->WriteAt(0, bytes, 4, &written) && written == 4) {
      job->events.SetValue(lastIndex, job->events.context);
      SendStatus(job, PatchStatus::SectionComplete);
      outcome = true;
    } else {
      DWORD error = GetLastError();
      SendStateFailure(job, PatchStatus::StateWriteFailed, error ? error : ERROR_WRITE_FAULT);
    }
  }
  job->handlers->Release(&job->handlers);
  sinkRef->Release(&sinkRef);
  // After the handlers let go of the files they were given.
  if (outcome && hashed) PruneDownloadStore(hashes, hashCount, false);
  Free(hashes);
  return outcome;
}

// Steps from the state file to the end of the section, with the session open.
bool RunWithSession(PATCHJOB* job) {
  CStreamRef state;
  uint8_t bytes[4] = {};
  size_t read = 0;
  if (!OpenFileStream(job->infFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, nullptr, state.put()) ||
      !state->ReadAt(0, bytes, 4, &read)) {
    SendStateFailure(job, PatchStatus::StateOpenFailed, GetLastError());
    return false;
  }
  if (read < 4) {
    SendStateFailure(job, PatchStatus::StateOpenFailed, ERROR_HANDLE_EOF);
    return false;
  }
  uint32_t lastIndex = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                       (static_cast<uint32_t>(bytes[2]) << 16) |
                       (static_cast<uint32_t>(bytes[3]) << 24);
  char* text = nullptr;
  size_t length = 0;
  if (!FetchPatchList(job, &text, &length)) return false;
  CSignedSums sums;
  if (!CheckSignedPatchList(job, text, length, &sums)) {
    Free(text);
    return false;
  }
  CPatchList list(PatchListStep(text, length));
  bool parsed = ParsePatchList(job, text, length, &list);
  Free(text);
  if (!parsed) return false;
  return ApplyNewEntries(job, state.get(), lastIndex, &list, sums);
}

}  // namespace

bool ParsePatchList(PATCHJOB* job, char* text, size_t length, CPatchList* list) {
  uint32_t line = 0;
  PatchListResult result = ParsePatchListText(text, length, job->webListVer, list, &line);
  // Only a syntax error is announced here; another failing result returns false without an event.
  if (result == PatchListResult::SyntaxError) {
    job->events.SetValue(line, job->events.context);
    SendText(job, job->webList);
    SendStatus(job, PatchStatus::ListParseFailed);
  }
  return result == PatchListResult::Ok;
}

void RunPatchSection(HANDLE cancelEvent, void* data) {
  PATCHJOB* job = static_cast<PATCHJOB*>(data);
  PATCHRUNSTATE* run = job->run;
  // A section after a TryNext section is its fallback: counted as passed, and not
  // needed when the section before succeeded. The value before it keeps a receiver's
  // repeat rule from dropping the second of two skipped sections in a row.
  if (run->previousTryNext) {
    // Example: A has TryNext and B follows. If A succeeded, its completion plus B's pass make two,
    // and B does not run. If A failed, B's pass stands in for A, and B then runs and reports its
    // own completion.
    run->previousTryNext = job->tryNext;
    job->events.SetValue(0, job->events.context);
    SendStatus(job, PatchStatus::SectionPassed);
    if (run->previousSucceeded) {
      FreePatchJob(job);
      return;
    }
  }
  if (run->skipRemaining) {
    // Recorded as a success so that a fallback after this section is passed over as well.
    run->previousSucceeded = true;
    run->previousTryNext = job->tryNext;
    FreePatchJob(job);
    return;
  }
  bool outcome = false;
  job->session = OpenInternetSession();
  job->events.TotalProgress(0, 1, job->events.context);
  if (job->session) {
    job->cancelEvent = cancelEvent;
    outcome = RunWithSession(job);
    InternetCloseHandle(job->session);
    job->session = nullptr;
  }
  // A cancelled run ends silently, and a failed TryNext section leaves the outcome to its
  // fallback.
  if (!outcome && !IsCancelled(cancelEvent) && !job->tryNext)
    SendStatus(job, PatchStatus::PatchAborted);
  run->previousSucceeded = outcome;
  run->previousTryNext = job->tryNext;
  FreePatchJob(job);
}

void DiscardPatchJob(void* job) { FreePatchJob(static_cast<PATCHJOB*>(job)); }

PatchStartResult StartPatchRun(PATCHRUN* run) {
  if (!run->workers) return PatchStartResult::NoWorkers;
  if (run->workers->IsQueueEmpty()) return PatchStartResult::Complete;
  // One thread only: each section reads what the one before left in the run state.
  run->workers->SetThreadCount(1);
  return PatchStartResult::Started;
}
