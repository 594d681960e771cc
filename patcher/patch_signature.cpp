/*
 * Checks the patch list and files of a section against a signed file of SHA-256 sums, when a key
 * is set. CheckSignedPatchList runs first: it downloads the sums and their signature, verifies
 * them with the job's key and then finds the list's own digest among them. The sums it fills then
 * go to CCheckedPatchFiles::FetchAll, which downloads and checks the files before the first one is
 * applied; Take hands them out one by one. Refusals for a signature or digest go out as NotSigned
 * events with a reason, while a cancelled run ends without one.
 */
#include "patcher/patch_signature.h"

#include <string.h>

#include "config/config_keys.h"
#include "patcher/handlers/vorn_han.h"
#include "patcher/patch_download.h"
#include "patcher/transfer.h"
#include "support/allocator.h"
#include "support/p256_signature.h"
#include "support/stream.h"
#include "support/stream_bytes.h"
#include "support/system.h"
#include "support/text.h"

namespace {

const char kBadKeyMessage[] = "PatchSignatureKey is not a valid P-256 public key.";

// Polls with a zero timeout, so it never blocks; a job without a cancel event counts as not
// cancelled.
bool IsCancelled(const PATCHJOB* job) {
  return job->cancelEvent && WaitForSingleObject(job->cancelEvent, 0) == WAIT_OBJECT_0;
}

void ReportNotSigned(const PATCHJOB* job, const char* name, SignatureFailure reason) {
  DebugTrace("Not signed by the operator: %s (%s)\r\n", name, SignatureFailureText(static_cast<uint32_t>(reason)));
  job->events.SetText(name, job->events.context);
  job->events.SetValue(static_cast<uint32_t>(reason), job->events.context);
  job->events.Status(PatchStatus::NotSigned, job->events.context);
}

// A signed file that is not made of sums lines: the operator's own mistake, reported as
// a list that does not parse.
void ReportBadSums(const PATCHJOB* job, const char* name, uint32_t line) {
  // The value is the line number and the text the file name, the same form ParsePatchList uses for
  // the list itself.
  job->events.SetValue(line, job->events.context);
  job->events.SetText(name, job->events.context);
  job->events.Status(PatchStatus::ListParseFailed, job->events.context);
}

// "<WebList><suffix>"; false when it would not fit into a URL.
bool SidecarName(const PATCHJOB* job, const char* suffix, char* name, size_t size) {
  size_t listLength = strlen(job->webList);
  size_t suffixLength = strlen(suffix);
  // ">=" leaves room for the terminator: with size 10, a list name of 6 and a suffix of 3 fit (9
  // characters and the NUL), a suffix of 4 does not.
  if (listLength + suffixLength >= size) return false;
  memcpy(name, job->webList, listLength);
  memcpy(name + listLength, suffix, suffixLength + 1);
  return true;
}

// The signature's bytes; a file longer than any DER signature is refused unread.
bool ReadSignature(CStream* stream, uint8_t* der, size_t* size) {
  uint64_t length = 0;
  // The caller's buffer must hold P256_MAX_DER_SIGNATURE_SIZE bytes; checking the length first
  // keeps the read below within it.
  if (!stream->GetSize(&length) || length > P256_MAX_DER_SIGNATURE_SIZE) return false;
  *size = static_cast<size_t>(length);
  // An empty file passes here with size 0; whether that is a signature is left to
  // DecodeP256Signature.
  return length == 0 || stream->ReadAtExact(0, der, *size);
}

// The sums and their signature, verified; then parsed into *sums.
bool FetchVerifiedSums(PATCHJOB* job, CSignedSums* sums) {
  char sumsName[kMaxUrlLength + 1];
  char signatureName[kMaxUrlLength + 1];
  CStreamRef sumsFile, signatureFile;
  // Both files come from the primary host, not from a mirror. The chain stops at the first
  // failure, and a name that is too long ends as Missing just like a failed download.
  if (!SidecarName(job, kSignedSumsSuffix, sumsName, sizeof(sumsName)) ||
      !SidecarName(job, kSignatureSuffix, signatureName, sizeof(signatureName)) ||
      !DownloadPatchFile(job, sumsName, job->webSite, sumsFile.put()) ||
      !DownloadPatchFile(job, signatureName, job->webSite, signatureFile.put())) {
    if (!IsCancelled(job)) ReportNotSigned(job, job->webList, SignatureFailure::Missing);
    return false;
  }
  uint8_t der[P256_MAX_DER_SIGNATURE_SIZE];
  size_t derSize = 0;
  uint8_t rs[P256_SIGNATURE_SIZE];
  if (!ReadSignature(signatureFile.get(), der, &derSize) || !DecodeP256Signature(der, derSize, rs)) {
    ReportNotSigned(job, job->webList, SignatureFailure::BadSignatureForm);
    return false;
  }
  // Hashed where it lies: nothing of an unsigned file is read into memory.
  uint8_t digest[SHA256_DIGEST_SIZE];
  if (!ComputeStreamSha256(sumsFile.get(), digest, nullptr)) {
    ReportNotSigned(job, sumsName, SignatureFailure::Unreadable);
    return false;
  }
  // Must stay ahead of the parsing below, so that sums whose signature fails never reach Adopt.
  if (!VerifyP256Signature(job->signature.key, digest, rs)) {
    ReportNotSigned(job, job->webList, SignatureFailure::BadSignature);
    return false;
  }
  CAllocPtr bytes;
  size_t length = 0;
  if (!ReadStreamBytes(sumsFile.get(), SIZE_MAX, &bytes, &length)) {
    ReportNotSigned(job, sumsName, SignatureFailure::Unreadable);
    return false;
  }
  uint32_t line = 0;
  // release() gives up the buffer, so CAllocPtr no longer frees it when this function returns.
  SignedSumsResult parsed = sums->Adopt(static_cast<char*>(bytes.release()), length, &line);
  // Running out of memory sends no event of its own; the caller just sees the section fail.
  if (parsed == SignedSumsResult::NoMemory) return false;
  if (parsed != SignedSumsResult::Ok) {
    ReportBadSums(job, sumsName, line);
    return false;
  }
  return true;
}

bool HasDigest(const SIGNEDSUM& sum, const uint8_t digest[SHA256_DIGEST_SIZE]) {
  return memcmp(sum.digest, digest, SHA256_DIGEST_SIZE) == 0;
}

// Must work out the flags as ApplyNewEntries does. If the two disagreed, an entry could want data
// there while its slot here is empty, and Take would fail the section.
bool NeedsData(IVornHanMgr* handlers, const PATCHLISTITEM& entry) {
  uint32_t flags = (entry.flags & PATCHFLAG_DELETE) ? HANFLAG_DELETE : 0;
  return handlers->WantsData(PatchBaseName(entry.name), flags);
}

}  // namespace

const char* SignatureFailureText(uint32_t reason) {
  switch (static_cast<SignatureFailure>(reason)) {
    case SignatureFailure::Missing: return "its signed sums or their signature could not be fetched";
    case SignatureFailure::BadSignature: return "the signature does not verify with PatchSignatureKey";
    case SignatureFailure::BadSignatureForm: return "the signature is not a DER ECDSA P-256 signature";
    case SignatureFailure::NotListed: return "it is not in the signed sums";
    case SignatureFailure::OtherHash: return "its SHA-256 differs from the signed sums";
    case SignatureFailure::Unreadable: return "it could not be read back to be checked";
    case SignatureFailure::BadKey: return "PatchSignatureKey is not a valid P-256 public key";
  }
  // Reached for a number outside the enumeration, which the cast above lets through.
  return "unknown reason";
}

void ReadPatchSignatureKey(PATCHSIGNATUREKEY* key) {
  memset(key, 0, sizeof(*key));
  const char* text = GetPatchSignatureKey();
  if (!text[0]) return;
  key->required = true;
  // A key that does not parse leaves required set and valid clear, so CheckSignedPatchList refuses
  // the section instead of skipping the check.
  key->valid = ParseP256PublicKeyText(text, &key->key) == P256KeyProblem::None;
}

const char* CheckPatchSignatureKeySetting() {
  PATCHSIGNATUREKEY key;
  ReadPatchSignatureKey(&key);
  return key.required && !key.valid ? kBadKeyMessage : nullptr;
}

// Needs the text exactly as downloaded, before ParsePatchList: parsing writes terminators into it,
// and the digest would no longer match.
bool CheckSignedPatchList(PATCHJOB* job, const char* text, size_t length, CSignedSums* sums) {
  if (!job->signature.required) return true;
  if (!job->signature.valid) {
    ReportNotSigned(job, job->webList, SignatureFailure::BadKey);
    return false;
  }
  if (!FetchVerifiedSums(job, sums)) return false;
  // Named as the list's entries are: every "\" a "/".
  char listName[kMaxUrlLength + 1];
  // Nothing is cut off here: FetchVerifiedSums has already fitted this name plus a suffix into a
  // buffer of the same size.
  CopyTruncate(listName, job->webList, sizeof(listName));
  ReplaceChar(listName, '\\', '/');
  const SIGNEDSUM* own = sums->Find(listName);
  if (!own) {
    ReportNotSigned(job, job->webList, SignatureFailure::NotListed);
    return false;
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  if (!ComputeSha256(text, length, digest) || !HasDigest(*own, digest)) {
    ReportNotSigned(job, job->webList, SignatureFailure::OtherHash);
    return false;
  }
  char fingerprint[SHA256_HEX_SIZE];
  FormatP256Fingerprint(job->signature.key, fingerprint);
  DebugTrace("Signed list %s: %u sums, key %s\r\n", job->webList, static_cast<unsigned>(sums->Count()), fingerprint);
  return true;
}

// The name must be spelled as in the sums, with "/" as ParseLine leaves it. The file stays the
// caller's, also on failure.
bool CheckSignedPatchFile(PATCHJOB* job, const CSignedSums& sums, const char* name, CStream* file) {
  const SIGNEDSUM* sum = sums.Find(name);
  if (!sum) {
    ReportNotSigned(job, name, SignatureFailure::NotListed);
    return false;
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  if (!ComputeStreamSha256(file, digest, nullptr)) {
    ReportNotSigned(job, name, SignatureFailure::Unreadable);
    return false;
  }
  if (!HasDigest(*sum, digest)) {
    ReportNotSigned(job, name, SignatureFailure::OtherHash);
    return false;
  }
  return true;
}

CCheckedPatchFiles::~CCheckedPatchFiles() { ReleaseAll(); }

// Slots can be null: entries without data, entries not reached after a failure, and files already
// taken. Resetting both fields lets FetchAll and the destructor call this repeatedly.
void CCheckedPatchFiles::ReleaseAll() {
  for (size_t i = 0; i < count_; ++i) StreamRelease(&files_[i]);
  if (files_) Free(files_);
  files_ = nullptr;
  count_ = 0;
}

bool CCheckedPatchFiles::FetchAll(PATCHJOB* job, const CPatchList& list, IVornHanMgr* handlers,
                                  const CSignedSums& sums) {
  ReleaseAll();
  // The entries this run applies: up to the first "stop" entry, which ends the run.
  size_t count = list.Count();
  // With entries 5, 6 (stop) and 7, count becomes 2, and 7 is neither looked up nor fetched.
  // ApplyNewEntries breaks after the same entry, so it never asks for a slot past the end.
  for (size_t j = 0; j < count; ++j) {
    if (list.Items()[j].flags & PATCHFLAG_STOP) {
      count = j + 1;
      break;
    }
  }
  if (count == 0) return true;
  // A separate pass before any download: one unlisted name refuses the section without fetching
  // its files.
  for (size_t j = 0; j < count; ++j) {
    const PATCHLISTITEM& entry = list.Items()[j];
    if (NeedsData(handlers, entry) && !sums.Find(entry.name)) {
      ReportNotSigned(job, entry.name, SignatureFailure::NotListed);
      return false;
    }
  }
  if (count > SIZE_MAX / sizeof(CStream*)) return false;
  // Zeroed because a null slot means "no file". count_ is set before the first download, so after
  // an early return the destructor still releases what had arrived.
  files_ = static_cast<CStream**>(AllocateZeroed(count * sizeof(CStream*)));
  if (!files_) return false;
  count_ = count;
  uint32_t total = static_cast<uint32_t>(count);
  for (size_t j = 0; j < count; ++j) {
    const PATCHLISTITEM& entry = list.Items()[j];
    job->events.SetText("", job->events.context);
    // The total progress runs twice over the entries when sums are in use: here while fetching,
    // then again from 0 in ApplyNewEntries.
    job->events.TotalProgress(static_cast<uint32_t>(j), total, job->events.context);
    if (IsCancelled(job)) return false;
    if (!NeedsData(handlers, entry)) continue;
    // Kept in a variable because ForgetPatchEntry below must be given the host the download used.
    const char* host = ChooseEntryHost(job, entry.name);
    if (!DownloadPatchEntry(job, entry.name, host, &files_[j])) return false;
    if (!CheckSignedPatchFile(job, sums, entry.name, files_[j])) {
      // Not kept for the next run: what the server serves next may be the signed file.
      StreamRelease(&files_[j]);
      ForgetPatchEntry(job, entry.name, host);
      return false;
    }
  }
  return true;
}

// The index is the entry's position in the list given to FetchAll, which must not be reordered in
// between. The reference moves to the caller and the slot is cleared, so a second Take of the same
// index answers false.
bool CCheckedPatchFiles::Take(size_t index, CStream** out) {
  *out = nullptr;
  if (index >= count_ || !files_[index]) return false;
  *out = files_[index];
  files_[index] = nullptr;
  return true;
}
