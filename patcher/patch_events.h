#pragma once
// The events of the patch process: five callbacks from the worker thread to whoever
// shows the run (the launcher window, the operator tool). SetText and SetValue set the
// arguments of the next Status; the receiver ignores a Status that repeats the
// previous code unless SetText or SetValue came in between.
//
// Counting the run: the producer sends SetValue right before every SectionComplete
// (the last index) and every SectionPassed (0), so neither is ever a repeat. A
// receiver that follows the repeat rule and counts each SectionComplete and
// SectionPassed it accepts counts every section of a successful fallback chain exactly
// once; the run is complete when that count equals the number of sections queued.
//
// The first FileProgress after Downloading counts the bytes already on disk when the
// file goes on from an earlier, interrupted download (0 for a fresh one); a file that
// an earlier run completed goes from Downloading straight to its whole length.
//
// Failures: GetFailed, StateOpenFailed and StateWriteFailed follow a SetValue with the
// system's error code of the failure (0 when there is none); the handlers' failures
// carry their own code. The launcher window shows none of these values; the operator
// tool prints the system's text for them.
#include <stdint.h>

enum class PatchStatus : int {
  Getting = 1,
  Downloading = 2,
  GetFailed = 3,
  StateWriteFailed = 4,
  StateOpenFailed = 5,
  ListParseFailed = 6,
  NoHandler = 7,
  SectionComplete = 8,
  Creating = 9,
  CreateFailed = 10,
  Writing = 11,
  WriteFailed = 12,
  Unpacking = 13,
  UnpackFailed = 14,
  Processing = 15,
  ProcessFailed = 16,
  Opening = 17,
  OpenFailed = 18,
  Committing = 19,
  CommitFailed = 20,
  Deleting = 21,
  SectionPassed = 22,
  HandleFailed = 23,
  PatchAborted = 24,
  // A file the section needs is not signed by the operator's key ("PatchSignatureKey"):
  // the text names it, the value is why (SignatureFailure of patch_signature.h).
  NotSigned = 25,
  // A web page (text/html) came for a file whose name is no page: a captive portal's
  // sign-in, a proxy's or a CDN's challenge. The download failed; text: path as listed.
  GotWebPage = 26,
  // The connection dropped mid-file; it is asked again from where it stopped after a
  // pause. Text: base name; value: the attempt (1, 2, ...).
  Retrying = 27,
};

struct PATCHEVENTS {
  void (*SetText)(const char* text, void* context);
  void (*SetValue)(uint32_t value, void* context);
  void (*Status)(PatchStatus status, void* context);
  void (*FileProgress)(uint32_t done, uint32_t total, void* context);
  void (*TotalProgress)(uint32_t done, uint32_t total, void* context);
  void* context;  // the receiver's own value (the launcher window's handle)
};
