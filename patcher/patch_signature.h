#pragma once
// Signed patches. With "PatchSignatureKey" set, a section's patch list and every file it
// downloads must be what the operator signed: beside the list ("WebList" in
// "WebPath") lie its sums "<WebList>.sha256" (sha256sum lines for the list itself and
// for every file it names, relative to "WebPath") and their detached signature
// "<WebList>.sha256.sig" (DER ECDSA P-256 over SHA-256, as `openssl dgst -sha256 -sign`
// writes it). Anything missing, unsigned, badly signed, not listed or of another hash
// fails the section before any of its files reaches a handler, so nothing of it is
// applied and its state file stays as it was. Without the key nothing changes.
#include <stddef.h>
#include <stdint.h>

#include "patcher/patch_job.h"
#include "patcher/patch_list.h"
#include "patcher/signed_sums.h"

class CStream;
class IVornHanMgr;

constexpr const char kSignedSumsSuffix[] = ".sha256";
constexpr const char kSignatureSuffix[] = ".sha256.sig";

// Why a file is refused: the value of a NotSigned status.
enum class SignatureFailure : uint32_t {
  Missing = 1,           // the list's sums or their signature could not be fetched
  BadSignature = 2,      // the signature does not verify with the operator's key
  BadSignatureForm = 3,  // the signature is not one DER ECDSA signature (length, damage)
  NotListed = 4,         // the file is not in the signed sums
  OtherHash = 5,         // its SHA-256 is not the one that was signed
  Unreadable = 6,        // it could not be read back to be checked
  BadKey = 7,            // the configured key is not a valid P-256 public key
};
// The reason as a phrase, for the operator tool.
const char* SignatureFailureText(uint32_t reason);

// Reads "PatchSignatureKey" into a job's record (on the thread that makes the jobs).
void ReadPatchSignatureKey(PATCHSIGNATUREKEY* key);
// The configuration check: null when the setting is empty or a valid key; else the
// message, the same static text each time (the launcher shows string 1101 instead).
const char* CheckPatchSignatureKeySetting();

// With the job's key: fetches the list's sums and signature from the primary host,
// verifies the signature before the sums are read, parses them and checks the list's
// text (length bytes) against them; *sums then holds them. Without a key: true, and
// *sums stays inactive. Call it before the list is parsed (parsing changes the text).
// On failure the reason was reported.
bool CheckSignedPatchList(PATCHJOB* job, const char* text, size_t length, CSignedSums* sums);

// A downloaded file against the sums: its name (as listed) must be there with the
// file's SHA-256. On failure NotSigned was reported.
bool CheckSignedPatchFile(PATCHJOB* job, const CSignedSums& sums, const char* name, CStream* file);

// The files of a section's new entries, all downloaded and checked before the first is
// handed to a handler. Entries the handlers take without data (deletions) fetch nothing.
class CCheckedPatchFiles {
 public:
  CCheckedPatchFiles() = default;
  ~CCheckedPatchFiles();  // releases the files not taken (their temporary files go)
  CCheckedPatchFiles(const CCheckedPatchFiles&) = delete;
  CCheckedPatchFiles& operator=(const CCheckedPatchFiles&) = delete;

  // The entries up to the first "stop" entry, which ends the run (the later ones wait
  // for the next). First every name must be in the sums, so that nothing is fetched for
  // a list that would fail; then each file is downloaded from a mirror and checked.
  // False when one fails (reported), memory runs out or the job is cancelled.
  bool FetchAll(PATCHJOB* job, const CPatchList& list, IVornHanMgr* handlers, const CSignedSums& sums);
  // The checked file of entry index, as the caller's reference; false when none was
  // fetched for it.
  bool Take(size_t index, CStream** out);

 private:
  void ReleaseAll();

  CStream** files_ = nullptr;
  size_t count_ = 0;
};
