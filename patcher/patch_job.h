#pragma once
// One patcher section's job on the worker thread, and the run state its jobs share.
#include <windows.h>
#include <wininet.h>
#include <stdint.h>

#include "patcher/patch_events.h"
#include "support/p256_public_key.h"

class IVornHanMgr;
struct PATCHERCONFIG;

// Shared by the jobs of one patch run, touched only by the worker thread.
struct PATCHRUNSTATE {
  bool previousTryNext;    // the job that ran before was a TryNext section
  bool previousSucceeded;  // and its outcome
  bool skipRemaining;      // an "obliterate" entry was applied
};

constexpr int kMaxMirrors = 2;

// The operator's key for a section's files ("PatchSignatureKey", read when the job is
// made). Not required when the setting is empty; required but not valid when it could
// not be read, which refuses every file.
struct PATCHSIGNATUREKEY {
  bool required;
  bool valid;
  P256PUBLICKEY key;
};

// One allocation holding the record and copies of the section's texts; the WebSite
// copy is cut at its first ';' and holds only the primary host. Empty entries of
// "WebSite" are skipped.
struct PATCHJOB {
  const char* infFile;
  const char* pakFile;
  const char* webList;
  const char* webPath;
  const char* webSite;  // the primary host
  const char* webProt;
  int32_t infPatchMin;
  int32_t infPatchMax;
  int32_t webListVer;
  int32_t webFlag;
  bool tryNext;
  const char* mirrors[kMaxMirrors];  // the primary host when there are no others
  int mirrorCount;
  uint32_t randomState;
  PATCHSIGNATUREKEY signature;
  PATCHEVENTS events;
  PATCHRUNSTATE* run;
  IVornHanMgr* handlers;  // the manager of the current run (a reference)
  HANDLE cancelEvent;     // of the worker thread running the job
  HINTERNET session;      // of the current run
};

// The values a job is made from (a patcher section's keys).
struct PATCHJOBTEXTS {
  const char* infFile;
  const char* pakFile;
  const char* webList;
  const char* webPath;
  const char* webSite;  // "primary;mirror;mirror"
  const char* webProt;
};
struct PATCHJOBNUMBERS {
  int32_t infPatchMin;
  int32_t infPatchMax;
  int32_t webListVer;
  int32_t webFlag;
  bool tryNext;
};

// Null when memory ran out. The job is freed with FreePatchJob.
PATCHJOB* CreatePatchJob(const PATCHERCONFIG& config, const PATCHEVENTS& events,
                         PATCHRUNSTATE* run);
PATCHJOB* CreatePatchJobFromTexts(const PATCHJOBTEXTS& texts, const PATCHJOBNUMBERS& numbers,
                                  const PATCHEVENTS& events, PATCHRUNSTATE* run);
void FreePatchJob(PATCHJOB* job);

// The host for the next patch file: one of the mirrors at random.
const char* PickMirror(PATCHJOB* job);
