/*
 * Compares an installation with its manifest and records the damage of each file, archive and
 * entry in CRepairFindings. Plain files are hashed piece by piece in CheckFile. Archive entries
 * are first matched by name and size, and only those that pass go to the hash pool, which reports
 * back through JudgeEntry. Entries are numbered across the whole manifest, so a slot, firstEntry +
 * j and the index in the findings are the same number. Progress both counts bytes and asks whether
 * to stop; a stop travels up through the stopped flags.
 */
#include "patcher/repair/repair_verify.h"

#include <stdio.h>
#include <string.h>

#include "patcher/grf/grf_archive.h"
#include "patcher/repair/entry_hash_pool.h"
#include "support/file_stream.h"
#include "support/path.h"
#include "support/stream.h"

namespace {

// The pieces in which a plain file is read and hashed.
constexpr size_t kBatchBytes = static_cast<size_t>(8) << 20;

// The zero timeout makes this a poll. A successful wait resets an auto-reset event, so only a
// manual-reset one is still seen as set by later calls.
bool IsCancelled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The state of one check. The buffer holds kBatchBytes and serves the plain files; pool stays null
// until they are done.
struct CHECK {
  const CRepairManifest* manifest;
  const VERIFYREQUEST* request;
  CRepairFindings* findings;
  uint64_t done, total;
  CEntryHashPool* pool;
  uint8_t* buffer;
};

// With 0 bytes this only polls for a stop and reports the same position again.
bool Progress(CHECK* c, uint64_t bytes) {
  c->done += bytes;
  if (IsCancelled(c->request->cancelEvent)) return false;
  return !c->request->progress || c->request->progress(c->done, c->total, c->request->context);
}

// The cheap tests come first: a wrong size is settled from the attributes, without opening the
// file.
Damage CheckFile(CHECK* c, const MANIFESTFILE& f, bool* stopped) {
  char path[MAX_PATH];
  if (!JoinPath(c->request->folder, f.path, "", path, sizeof(path))) return Damage::Unreadable;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return Damage::Missing;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Damage::FolderInWay;
  uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  if (size != f.size) return Damage::Differs;
  CStreamRef stream;
  if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr, stream.put())) return Damage::Unreadable;
  CSha256 hash;
  if (!hash.Begin()) return Damage::Unreadable;
  uint64_t at = 0;
  while (at < size) {
    size_t done = 0;
    size_t want = size - at < kBatchBytes ? static_cast<size_t>(size - at) : kBatchBytes;
    // A read may return less than asked, so the position moves by what arrived. Zero bytes before
    // the expected end counts as unreadable; otherwise the loop would never finish.
    if (!stream->ReadAt(at, c->buffer, want, &done) || done == 0) return Damage::Unreadable;
    if (!hash.Update(c->buffer, done)) return Damage::Unreadable;
    at += done;
    if (!Progress(c, done)) {
      *stopped = true;
      // None here does not mean intact: the caller has to look at *stopped.
      return Damage::None;
    }
  }
  CONTENTHASH got;
  if (!hash.Finish(got.bytes)) return Damage::Unreadable;
  return SameHash(got, f.hash) ? Damage::None : Damage::Differs;
}

// An empty entry weighs 1, so it still moves the progress. The total and the done count must both
// use this weight to agree.
uint64_t EntryWeight(const MANIFESTENTRY& e) { return e.alignedSize ? e.alignedSize : 1; }

// What the workers found for an entry (the slot is its index among the manifest's
// entries), against what the manifest expects of it.
struct VERDICT {
  const MANIFESTENTRY* all;
  CRepairFindings* findings;
};

// Each entry writes its own byte of the findings, so verdicts for different entries do not touch
// each other.
void JudgeEntry(size_t entry, EntryHashOutcome outcome, const CONTENTHASH& hash, void* context) {
  const VERDICT* v = static_cast<const VERDICT*>(context);
  bool same = outcome == EntryHashOutcome::Hashed && SameHash(hash, v->all[entry].hash);
  v->findings->SetEntry(entry, same ? Damage::None : Damage::Differs);
}

struct ARCHIVECHECK {
  CHECK* check;
  const MANIFESTENTRY* all;  // the manifest's entries, by the slots
  const CEntryHashPool::ENTRYREF* refs;
};

// Counts a batch's entries as done, by the sizes the manifest gives them.
bool BatchDone(size_t begin, size_t end, void* context) {
  const ARCHIVECHECK* a = static_cast<const ARCHIVECHECK*>(context);
  uint64_t weight = 0;
  // The range is half open and runs over the sorted matches; the slot leads back to the manifest's
  // entry.
  for (size_t k = begin; k < end; ++k) weight += EntryWeight(a->all[a->refs[k].slot]);
  return Progress(a->check, weight);
}

int CompareByOffset(const void* a, const void* b) {
  uint64_t x = static_cast<const CEntryHashPool::ENTRYREF*>(a)->local->offset;
  uint64_t y = static_cast<const CEntryHashPool::ENTRYREF*>(b)->local->offset;
  // Compared rather than subtracted, because a 64-bit difference does not fit an int: offsets 0
  // and 4294967296 would come out as equal.
  return x < y ? -1 : x > y ? 1 : 0;
}

// Reads the matched entries in offset order, batch by batch, and hands each batch to
// the pool. False when memory ran out; *stopped when stopped.
bool CheckEntries(CHECK* c, GRFARCHIVE* archive, CEntryHashPool::ENTRYREF* matches, size_t count, CStream* stream,
                  bool* stopped) {
  qsort(matches, count, sizeof(CEntryHashPool::ENTRYREF), CompareByOffset);
  const bool lzss = GrfHeaderKind(archive) == GRF_KIND_TRAILER;
  // Slots count across all archives, so the base is the first archive's entry array, not that of
  // the archive being checked.
  ARCHIVECHECK a = {c, c->manifest->Entries(c->manifest->Archive(0)), matches};
  return c->pool->HashEntries(stream, matches, count, lzss, c->request->cancelEvent, BatchDone, &a, stopped);
}

// False means failure only. A stop returns true with *stopped set, and the caller tests both.
bool CheckArchive(CHECK* c, size_t index, bool* stopped) {
  const MANIFESTARCHIVE& a = c->manifest->Archive(index);
  const MANIFESTENTRY* entries = c->manifest->Entries(a);
  uint64_t weight = 0;
  for (size_t j = 0; j < a.entryCount; ++j) weight += EntryWeight(entries[j]);
  char path[MAX_PATH];
  Damage whole = Damage::None;
  DWORD attributes = JoinPath(c->request->folder, a.path, "", path, sizeof(path)) ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  GRFARCHIVE* archive = nullptr;
  RESULT result = GRF_OK;
  if (attributes == INVALID_FILE_ATTRIBUTES)
    whole = Damage::Missing;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    whole = Damage::FolderInWay;
  else if (!GrfOpenFile(path, GRF_READONLY, &result, &archive))
    whole = Damage::Unreadable;
  if (whole != Damage::None) {
    c->findings->SetArchive(index, whole);
    // The entries are marked as well because DamagedCount looks at files and entries, not at
    // archives.
    for (size_t j = 0; j < a.entryCount; ++j) c->findings->SetEntry(a.firstEntry + j, Damage::Missing);
    return Progress(c, weight) ? true : (*stopped = true);
  }
  // Room for at least one element, so an archive without entries does not ask for zero bytes.
  CAllocPtr block(Allocate((a.entryCount ? a.entryCount : 1) * sizeof(CEntryHashPool::ENTRYREF)));
  if (!block) {
    GrfClose(&archive);
    return false;
  }
  // Each manifest entry matched to the local entry of its name.
  CEntryHashPool::ENTRYREF* matches = block.as<CEntryHashPool::ENTRYREF>();
  size_t count = 0;
  uint64_t settled = 0;
  for (size_t j = 0; j < a.entryCount; ++j) {
    const MANIFESTENTRY& e = entries[j];
    const GRFENTRY* local = GrfFindEntry(archive, e.name);
    Damage d = Damage::None;
    if (!local)
      d = Damage::Missing;
    else if (strcmp(local->name, e.name) != 0 || local->realSize != e.realSize || !GrfCheckEntry(archive, local))
      d = Damage::Differs;
    // For a matched entry None is provisional: JudgeEntry overwrites it once the content is
    // hashed.
    c->findings->SetEntry(a.firstEntry + j, d);
    if (d == Damage::None && e.realSize == 0) {
      settled += EntryWeight(e);
      continue;  // nothing to decode: an empty entry is what it says
    }
    if (d == Damage::None)
      matches[count++] = {local, a.firstEntry + j};
    else
      settled += EntryWeight(e);
  }
  // Counts only the entries settled without hashing; BatchDone adds the others. With aligned sizes
  // 100 (missing), 0 (empty) and 56 (matched), 101 is counted here and 56 later, 157 in all. The
  // comma expression keeps ok true on a stop.
  bool ok = Progress(c, settled) ? true : (*stopped = true, true);
  // The index holds the local entries until the archive is closed, after the checks.
  CStreamRef stream;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (ok && !*stopped) {
    if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &handle, stream.put())) {
      for (size_t k = 0; k < count; ++k) c->findings->SetEntry(matches[k].slot, Damage::Differs);
    } else {
      ok = CheckEntries(c, archive, matches, count, stream.get(), stopped);
    }
  }
  // Drain stands first so that it runs even after a failure or a stop: the matches point into the
  // archive's index, which GrfClose releases.
  ok = c->pool->Drain() && ok;
  GrfClose(&archive);
  return ok;
}

}  // namespace

CRepairFindings::~CRepairFindings() {
  if (files_) Free(files_);
  if (archives_) Free(archives_);
  if (entries_) Free(entries_);
}

// May be called again, since the old blocks are freed first. Zeroed bytes read as Damage::None, so
// whatever is skipped counts as undamaged. The extra byte keeps each request above zero when the
// manifest lists nothing.
bool CRepairFindings::Init(const CRepairManifest& m) {
  if (files_) Free(files_);
  if (archives_) Free(archives_);
  if (entries_) Free(entries_);
  files_ = static_cast<uint8_t*>(AllocateZeroed(m.FileCount() + 1));
  archives_ = static_cast<uint8_t*>(AllocateZeroed(m.ArchiveCount() + 1));
  entries_ = static_cast<uint8_t*>(AllocateZeroed(m.TotalEntries() + 1));
  return files_ && archives_ && entries_;
}

size_t CRepairFindings::DamagedCount(const CRepairManifest& m) const {
  size_t n = 0;
  for (size_t i = 0; i < m.FileCount(); ++i) n += files_[i] != 0;
  for (size_t i = 0; i < m.TotalEntries(); ++i) n += entries_[i] != 0;
  return n;
}

bool IsSkippedPath(const VERIFYREQUEST& request, const char* path) {
  for (size_t i = 0; i < request.skipCount; ++i) {
    const char* a = path;
    const char* b = request.skip[i];
    // A "/" in the manifest's path also matches a "\" in the skip list, so "data/State.inf"
    // matches "DATA\state.inf". The casts keep bytes above 127 in double-byte names within
    // tolower's range.
    while (*a && *b && (tolower(static_cast<unsigned char>(*a)) == tolower(static_cast<unsigned char>(*b)) ||
                        (*a == '/' && *b == '\\')))
      ++a, ++b;
    // Both must end together, so a mere prefix is no match.
    if (!*a && !*b) return true;
  }
  return false;
}

VerifyResult VerifyInstallation(const CRepairManifest& m, const VERIFYREQUEST& request, CRepairFindings* findings) {
  if (!findings->Init(m)) return VerifyResult::Failed;
  CHECK c = {&m, &request, findings, 0, 0, nullptr, nullptr};
  for (size_t i = 0; i < m.FileCount(); ++i) c.total += m.File(i).size;
  // Archive(0) is reached only when there are entries, and so at least one archive.
  for (size_t i = 0; i < m.TotalEntries(); ++i) c.total += EntryWeight(m.Entries(m.Archive(0))[i]);
  CAllocPtr buffer(Allocate(kBatchBytes));
  if (!buffer) return VerifyResult::Failed;
  c.buffer = buffer.as<uint8_t>();
  bool stopped = false;
  for (size_t i = 0; i < m.FileCount() && !stopped; ++i) {
    const MANIFESTFILE& f = m.File(i);
    if (IsSkippedPath(request, f.path)) continue;
    Damage d = CheckFile(&c, f, &stopped);
    findings->SetFile(i, d);
    // CheckFile returns early for many kinds of damage without calling Progress, so a cancel is
    // polled here.
    if (d != Damage::None && !Progress(&c, 0)) stopped = true;
  }
  if (m.ArchiveCount() && !stopped) {
    VERDICT verdict = {m.Entries(m.Archive(0)), findings};
    // Declared after verdict and so destroyed before it, which keeps the callback's context alive
    // as long as the pool.
    CEntryHashPool pool(JudgeEntry, &verdict);
    if (!pool.Start()) return VerifyResult::Failed;
    c.pool = &pool;
    for (size_t i = 0; i < m.ArchiveCount() && !stopped; ++i) {
      if (IsSkippedPath(request, m.Archive(i).path)) continue;
      if (!CheckArchive(&c, i, &stopped)) return VerifyResult::Failed;
    }
  }
  // After a stop the findings are partial: what was not reached still reads as None.
  return stopped ? VerifyResult::Cancelled : VerifyResult::Done;
}
