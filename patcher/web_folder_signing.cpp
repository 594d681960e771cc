/*
 * Builds a text of SHA-256 sums for a patch list and the files it names, signs that text with a
 * P-256 key, and puts both results beside the list. Control runs from SignStagedWebFolder through
 * BuildSums, which hashes the list first and then its entries into one CTextBuilder. The digest of
 * that finished text is signed, and the result is parsed and verified again before anything is
 * written. Files are looked up in the staged folder first and then in the served one, but output
 * goes to the staged folder alone. Each failure leaves its reason in the WEBSIGNRESULT.
 */
#include "patcher/web_folder_signing.h"

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "patcher/handlers/handler_set.h"
#include "patcher/patch_list.h"
#include "patcher/patch_signature.h"
#include "patcher/signed_sums.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/p256_signature.h"
#include "support/path.h"
#include "support/stream.h"
#include "support/stream_bytes.h"

namespace {

// A message longer than the field is cut: _vsnprintf then writes no terminator, so the last byte
// is set by hand.
void SetProblem(WEBSIGNRESULT* result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  _vsnprintf(result->problem, sizeof(result->problem), format, args);
  va_end(args);
  result->problem[sizeof(result->problem) - 1] = '\0';
}

// A text that grows as lines are added; freed with the object.
class CTextBuilder {
 public:
  ~CTextBuilder() {
    if (text_) Free(text_);
  }
  bool Add(const char* part, size_t length) {
    // Keeps size_ + length + 1 below from wrapping round to a small number that would pass the
    // capacity test.
    if (length > SIZE_MAX - size_ - 1) return false;
    // The extra byte is for the terminator, which size_ does not count: a first part of 64 bytes
    // needs 65 and so allocates 4096.
    if (size_ + length + 1 > capacity_ && !Grow(size_ + length + 1)) return false;
    memcpy(text_ + size_, part, length);
    size_ += length;
    text_[size_] = '\0';
    return true;
  }
  bool Add(const char* part) { return Add(part, strlen(part)); }
  // Never null, so an empty builder can be hashed or copied like a filled one.
  const char* Text() const { return text_ ? text_ : ""; }
  size_t Size() const { return size_; }

 private:
  // Doubles from 4096 until needed fits, so 5000 bytes get 8192. The members change only after the
  // reallocation succeeded.
  bool Grow(size_t needed) {
    size_t capacity = capacity_ ? capacity_ : 4096;
    while (capacity < needed) {
      // Another doubling would overflow, and the loop might then never reach needed.
      if (capacity > SIZE_MAX / 2) return false;
      capacity *= 2;
    }
    void* grown = Reallocate(capacity, text_);
    if (!grown) return false;
    text_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
  }

  char* text_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Where a name of the site lies: in the staged folder when it is there, else in the
// served one.
bool SitePath(const char* stagedFolder, const char* webFolder, const char* name, char* path, size_t size) {
  // The folders are compared as pointers, which spares the lookup when SignPatchWebFolder passes
  // one folder twice. Equal texts at different addresses merely cost that lookup. True does not
  // mean that the file exists: when the staged folder lacks it, the served path is returned
  // untested.
  if (!JoinPath(stagedFolder, name, "", path, size)) return false;
  if (stagedFolder == webFolder || GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
  return JoinPath(webFolder, name, "", path, size);
}

// For qsort over pointers into the list's item array. Since qsort is not stable, equal names are
// ordered by address, which within one array is list order.
int CompareEntries(const void* a, const void* b) {
  const PATCHLISTITEM* x = *static_cast<const PATCHLISTITEM* const*>(a);
  const PATCHLISTITEM* y = *static_cast<const PATCHLISTITEM* const*>(b);
  int order = strcmp(x->name, y->name);
  if (order) return order;
  return x < y ? -1 : x > y ? 1 : 0;  // the earlier entry first
}

// The entries whose names come first in the list (a name listed twice is hashed once,
// and a sums file holds each name once); the list's own name has its line already.
bool MarkFirstNames(const CPatchList& list, const char* listName, bool* first) {
  // Sorts pointers rather than items, so that the list keeps its order and a pointer's distance
  // from Items() gives back the index. For the names b, a, b the sorted order is items 1, 0, 2,
  // and the marks become true, true, false. Names differing only in case count as different. An
  // empty list leaves first untouched.
  size_t count = list.Count();
  if (count == 0) return true;
  if (count > SIZE_MAX / sizeof(PATCHLISTITEM*)) return false;
  CAllocPtr order(Allocate(count * sizeof(PATCHLISTITEM*)));
  if (!order) return false;
  const PATCHLISTITEM** entries = order.as<const PATCHLISTITEM*>();
  for (size_t i = 0; i < count; ++i) entries[i] = &list.Items()[i];
  qsort(entries, count, sizeof(PATCHLISTITEM*), CompareEntries);
  for (size_t i = 0; i < count; ++i) {
    bool repeated = i > 0 && strcmp(entries[i]->name, entries[i - 1]->name) == 0;
    first[entries[i] - list.Items()] = !repeated && strcmp(entries[i]->name, listName) != 0;
  }
  return true;
}

bool AddSumLine(CTextBuilder* sums, const uint8_t digest[SHA256_DIGEST_SIZE], const char* name) {
  char hex[SHA256_HEX_SIZE];
  FormatSha256Hex(digest, hex);
  return sums->Add(hex) && sums->Add("  ") && sums->Add(name) && sums->Add("\n");
}

// Hashes the list and every file its entries download into sums lines.
bool BuildSums(const char* stagedFolder, const char* webFolder, const char* listName, const char* listPath, int32_t listVersion,
               CTextBuilder* sums, WEBSIGNRESULT* result) {
  // The list is read once, and both the hash and the parse use that buffer, so the signed sum
  // belongs to the same text whose entries are hashed below.
  CAllocPtr text;
  size_t length = 0;
  if (!ReadFileBytes(listPath, SIZE_MAX, &text, &length)) {
    SetProblem(result, "%s: cannot be read (error %lu)", listPath, GetLastError());
    return false;
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  if (!ComputeSha256(text.get(), length, digest) || !AddSumLine(sums, digest, listName)) {
    SetProblem(result, "%s: cannot be hashed", listPath);
    return false;
  }
  ++result->files;
  result->bytes += length;
  CPatchList list(PatchListStep(text.as<char>(), length));
  uint32_t line = 0;
  if (ParsePatchListText(text.as<char>(), length, listVersion, &list, &line) != PatchListResult::Ok) {
    SetProblem(result, "%s: line %u is not a patch list line (WebListVer %d)", listPath, line, listVersion);
    return false;
  }
  // At least one byte is asked for, so that null means a failed allocation even for an empty list.
  CAllocPtr marks(AllocateZeroed(list.Count() ? list.Count() : 1));
  CHandlerSet handlers;
  if (!marks || !handlers.get() || !MarkFirstNames(list, listName, marks.as<bool>())) {
    SetProblem(result, "out of memory");
    return false;
  }
  // Runs in list order, not sorted order, so the sums lines follow the list.
  for (size_t i = 0; i < list.Count(); ++i) {
    const PATCHLISTITEM& entry = list.Items()[i];
    if (!marks.as<bool>()[i]) continue;
    // Comes before SitePath, so a refused name is never looked up on disk.
    if (!IsSignedSumName(entry.name, strlen(entry.name))) {
      SetProblem(result, "%s: entry %u names \"%s\", which leaves the web folder or cannot be served as it is",
                 listPath, entry.index, entry.name);
      return false;
    }
    char path[MAX_PATH];
    if (!SitePath(stagedFolder, webFolder, entry.name, path, sizeof(path))) {
      SetProblem(result, "%s: the path is too long", entry.name);
      return false;
    }
    DWORD attributes = GetFileAttributesA(path);
    uint32_t flags = (entry.flags & PATCHFLAG_DELETE) ? HANFLAG_DELETE : 0;
    // A directory counts as a missing file. An entry flagged for deletion whose file is present
    // does not come in here and gets a sum like the others.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // A deletion the launcher carries out without the file needs no sum.
      if (!handlers.get()->WantsData(PatchBaseName(entry.name), flags)) continue;
      // Under list version 0 a space in the name hints that flags were read as part of it, hence
      // the added advice.
      SetProblem(result, "%s: entry %u, \"%s\", is not a file of %s%s", listPath, entry.index, entry.name, webFolder,
                 listVersion == 0 && strchr(entry.name, ' ') ? " (a list with flags needs --list-version 1)" : "");
      return false;
    }
    uint64_t size = 0;
    if (!ComputeFileSha256(path, digest, &size)) {
      SetProblem(result, "%s: cannot be read (error %lu)", path, GetLastError());
      return false;
    }
    if (!AddSumLine(sums, digest, entry.name)) {
      SetProblem(result, "out of memory");
      return false;
    }
    ++result->files;
    result->bytes += size;
  }
  return true;
}

// Flush counts towards success, so a write error that surfaces only there is reported too.
bool WriteNewFile(const char* path, const void* bytes, size_t size) {
  CStreamRef stream;
  if (!CreateWriteStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) return false;
  return (size == 0 || stream->WriteExact(bytes, size)) && stream->Flush();
}

}  // namespace

bool SignPatchWebFolder(const char* webFolder, const char* listName, int32_t listVersion,
                        const CP256SigningKey& key, WEBSIGNRESULT* result) {
  return SignStagedWebFolder(webFolder, webFolder, listName, listVersion, key, result);
}

bool SignStagedWebFolder(const char* stagedFolder, const char* webFolder, const char* listName, int32_t listVersion,
                         const CP256SigningKey& key, WEBSIGNRESULT* result) {
  // Clears the counters that BuildSums adds to, and any earlier problem text.
  memset(result, 0, sizeof(*result));
  char name[MAX_PATH];
  if (strlen(listName) >= sizeof(name)) {
    SetProblem(result, "%s: the name is too long", listName);
    return false;
  }
  strcpy(name, listName);
  // Forward slashes are the form that goes into the sums and that MarkFirstNames compares with the
  // entries: sub\list.txt becomes sub/list.txt.
  for (char* p = name; *p; ++p)
    if (*p == '\\') *p = '/';
  if (!IsSignedSumName(name, strlen(name))) {
    SetProblem(result, "%s: not a name below the web folder that a URL carries as it is", listName);
    return false;
  }
  // Tested before BuildSums, which may have a whole folder to hash.
  if (!key.IsLoaded()) {
    SetProblem(result, "no signing key");
    return false;
  }
  char listPath[MAX_PATH], sumsPath[MAX_PATH], signaturePath[MAX_PATH];
  char sumsNew[MAX_PATH], signatureNew[MAX_PATH];
  // The temporary names lie in the same folder as the final ones, so the moves at the end are
  // renames within one volume.
  if (!SitePath(stagedFolder, webFolder, name, listPath, sizeof(listPath)) ||
      !JoinPath(stagedFolder, name, kSignedSumsSuffix, sumsPath, sizeof(sumsPath)) ||
      !JoinPath(stagedFolder, name, kSignatureSuffix, signaturePath, sizeof(signaturePath)) ||
      !JoinPath(stagedFolder, name, ".sha256.new", sumsNew, sizeof(sumsNew)) ||
      !JoinPath(stagedFolder, name, ".sha256.sig.new", signatureNew, sizeof(signatureNew))) {
    SetProblem(result, "%s\\%s: the path is too long", webFolder, listName);
    return false;
  }
  CTextBuilder sums;
  if (!BuildSums(stagedFolder, webFolder, name, listPath, listVersion, &sums, result)) return false;

  uint8_t digest[SHA256_DIGEST_SIZE];
  uint8_t der[P256_MAX_DER_SIGNATURE_SIZE];
  size_t derSize = 0;
  // The signature covers the digest of the sums text without its terminator, exactly the bytes
  // that WriteNewFile stores.
  if (!ComputeSha256(sums.Text(), sums.Size(), digest) || !key.SignDigest(digest, der, &derSize)) {
    SetProblem(result, "the sums cannot be signed with this key (its public point may belong to another key)");
    return false;
  }
  // What the launcher will read back: the sums parse and the signature verifies.
  CSignedSums check;
  uint32_t line = 0;
  // The check gets its own copy, terminator included, while sums stays as signed for writing.
  char* copy = static_cast<char*>(Duplicate(sums.Text(), sums.Size() + 1));
  if (!copy || check.Adopt(copy, sums.Size(), &line) != SignedSumsResult::Ok ||
      !VerifyP256DerSignature(key.PublicKey(), digest, der, derSize)) {
    SetProblem(result, "the sums do not check out (line %u)", line);
    return false;
  }
  // Both new files are complete before either final name is touched, so a failed write leaves the
  // present pair as it was.
  if (!WriteNewFile(sumsNew, sums.Text(), sums.Size()) || !WriteNewFile(signatureNew, der, derSize)) {
    // The message is made before the deletions, which could change the last error. Deleting a file
    // that was never created just fails.
    SetProblem(result, "%s: cannot be written (error %lu)", sumsNew, GetLastError());
    DeleteFileA(sumsNew);
    DeleteFileA(signatureNew);
    return false;
  }
  // The signature is moved only once the sums are in place; if the first move fails, the second is
  // not tried.
  if (!MoveFileExA(sumsNew, sumsPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
      !MoveFileExA(signatureNew, signaturePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetProblem(result, "%s: cannot be replaced (error %lu)", sumsPath, GetLastError());
    DeleteFileA(sumsNew);
    DeleteFileA(signatureNew);
    return false;
  }
  return true;
}
