/*
 * Builds and frees the record of one section's job and picks its download hosts.
 * CreatePatchJobFromTexts sizes one zeroed block, has Place copy the six texts behind the record,
 * then cuts the host list in place into primary host and mirrors. The text and mirror pointers
 * lead into that same block, so a single Free releases everything and none of them may be used
 * afterwards.
 */
#include "patcher/patch_job.h"

#include <string.h>

#include "support/allocator.h"
#include "support/command_line.h"
#include "support/trap.h"

namespace {

// Copies text to *cursor and moves the cursor past its terminator.
const char* Place(char** cursor, const char* text) {
  size_t length = strlen(text) + 1;
  memcpy(*cursor, text, length);
  const char* placed = *cursor;
  *cursor += length;
  return placed;
}

}  // namespace

PATCHJOB* CreatePatchJobFromTexts(const PATCHJOBTEXTS& texts, const PATCHJOBNUMBERS& numbers,
                                  const PATCHEVENTS& events, PATCHRUNSTATE* run) {
  const char* parts[] = {texts.infFile, texts.pakFile, texts.webList,
                         texts.webPath, texts.webSite, texts.webProt};
  size_t size = sizeof(PATCHJOB);
  for (const char* part : parts) {
    size_t length = strlen(part) + 1;
    // Tested before adding, because a wrapped sum would allocate a block too small for the copies.
    if (length > SIZE_MAX - size) return nullptr;
    size += length;
  }
  // Zeroing leaves handlers, cancelEvent and session null until a run sets them.
  PATCHJOB* job = static_cast<PATCHJOB*>(AllocateZeroed(size));
  if (!job) return nullptr;
  char* cursor = reinterpret_cast<char*>(job + 1);
  job->infFile = Place(&cursor, texts.infFile);
  job->pakFile = Place(&cursor, texts.pakFile);
  job->webList = Place(&cursor, texts.webList);
  job->webPath = Place(&cursor, texts.webPath);
  char* site = cursor;
  job->webSite = Place(&cursor, texts.webSite);
  job->webProt = Place(&cursor, texts.webProt);
  job->infPatchMin = numbers.infPatchMin;
  job->infPatchMax = numbers.infPatchMax;
  job->webListVer = numbers.webListVer;
  job->webFlag = numbers.webFlag;
  job->tryNext = numbers.tryNext;
  job->events = events;
  job->run = run;
  // Mixing in the address gives jobs created within the same tick different starting states.
  job->randomState = GetTickCount() ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(job));

  // "primary;mirror;mirror": empty entries (runs of separators, one at the very end)
  // name no host and are skipped; entries after the second mirror are ignored.
  char* tokens[2 + kMaxMirrors] = {};
  size_t count = 0;
  Tokenize(site, ';', tokens, 2 + kMaxMirrors, &count, 0);
  if (count > 2 + kMaxMirrors) count = 2 + kMaxMirrors;
  const char* hosts[1 + kMaxMirrors] = {};
  size_t hostCount = 0;
  for (size_t i = 0; i < count && hostCount < 1 + kMaxMirrors; ++i) {
    if (*tokens[i]) hosts[hostCount++] = tokens[i];
  }
  if (hostCount >= 1) job->webSite = hosts[0];
  // "a;b;c" makes a the primary and b and c the mirrors. With no second host the primary stands
  // in, so mirrorCount is at least 1 and PickMirror has an entry to return.
  if (hostCount <= 1) {
    job->mirrors[0] = job->webSite;
    job->mirrorCount = 1;
  } else {
    for (size_t i = 1; i < hostCount; ++i) job->mirrors[i - 1] = hosts[i];
    job->mirrorCount = static_cast<int>(hostCount - 1);
  }
  return job;
}

void FreePatchJob(PATCHJOB* job) {
  VORN_CHECK(job != nullptr);
  // The run must release both and null them first; Free would only lose the references.
  VORN_CHECK(job->handlers == nullptr && job->session == nullptr);
  Free(job);
}

const char* PickMirror(PATCHJOB* job) {
  if (job->mirrorCount <= 1) return job->mirrors[0];
  // A small linear congruential generator: only the spread over mirrors matters.
  job->randomState = job->randomState * 1103515245u + 12345u;
  // Uses bits 16 to 30, since the lowest bit of this generator merely alternates and two mirrors
  // would take strict turns.
  uint32_t number = (job->randomState >> 16) & 0x7FFF;
  return job->mirrors[number % static_cast<uint32_t>(job->mirrorCount)];
}
