#include "patcher/repair/repair_verify.h"

#include <stdio.h>
#include <string.h>

#include "patcher/grf/grf_archive.h"
#include "patcher/repair/entry_decoder.h"
#include "support/file_stream.h"
#include "support/path.h"
#include "support/stream.h"

namespace {

constexpr size_t kBatchBytes = static_cast<size_t>(8) << 20;
constexpr uint64_t kLargestGap = 1 << 20;  // read across smaller gaps between entries

bool IsCancelled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Entries of one archive decoded and hashed by worker threads, batch by batch.
class CEntryCheckPool {
 public:
  struct ITEM {
    size_t entry;        // index among the manifest's entries
    const CONTENTHASH* expected;
    ENTRYSHAPE shape;
    size_t at;           // where its bytes start in the batch
  };
  struct BATCH {
    uint8_t* bytes;
    size_t capacity;
    ITEM* items;
    size_t count, room;
    BATCH* next;
  };

  explicit CEntryCheckPool(CRepairFindings* findings) : findings_(findings) {}
  ~CEntryCheckPool() { Stop(); }
  CEntryCheckPool(const CEntryCheckPool&) = delete;
  CEntryCheckPool& operator=(const CEntryCheckPool&) = delete;

  bool Start() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    threadCount_ = info.dwNumberOfProcessors > 8 ? 8 : (info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1);
    for (uint32_t i = 0; i < threadCount_ + 2; ++i) {
      BATCH* b = static_cast<BATCH*>(AllocateZeroed(sizeof(BATCH)));
      if (!b) return false;
      b->next = free_;
      free_ = b;
    }
    threads_ = static_cast<HANDLE*>(AllocateZeroed(threadCount_ * sizeof(HANDLE)));
    if (!threads_) return false;
    uint32_t started = 0;
    for (uint32_t i = 0; i < threadCount_; ++i) {
      threads_[i] = CreateThread(nullptr, 0, Main, this, 0, nullptr);
      if (threads_[i]) ++started;
    }
    return started > 0;
  }

  // A free batch whose bytes hold at least size; null when memory ran out.
  BATCH* Acquire(size_t size) {
    AcquireSRWLockExclusive(&lock_);
    while (!free_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    BATCH* b = free_;
    free_ = b->next;
    ReleaseSRWLockExclusive(&lock_);
    b->count = 0;
    if (b->capacity < size) {
      size_t wanted = size < kBatchBytes ? kBatchBytes : size;
      uint8_t* bytes = static_cast<uint8_t*>(Allocate(wanted));
      if (!bytes) {
        Release(b);
        return nullptr;
      }
      if (b->bytes) Free(b->bytes);
      b->bytes = bytes;
      b->capacity = wanted;
    }
    return b;
  }
  bool AddItem(BATCH* b, const ITEM& item) {
    if (b->count == b->room) {
      size_t room = b->room ? b->room * 2 : 1024;
      ITEM* grown = static_cast<ITEM*>(Reallocate(room * sizeof(ITEM), b->items));
      if (!grown) return false;
      b->items = grown;
      b->room = room;
    }
    b->items[b->count++] = item;
    return true;
  }
  void Submit(BATCH* b) {
    AcquireSRWLockExclusive(&lock_);
    b->next = nullptr;
    if (tail_) tail_->next = b; else head_ = b;
    tail_ = b;
    ++busy_;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
  }
  void Release(BATCH* b) {
    AcquireSRWLockExclusive(&lock_);
    b->next = free_;
    free_ = b;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
  }
  // Waits until every submitted batch is done; false when one ran out of memory.
  bool Drain() {
    AcquireSRWLockExclusive(&lock_);
    while (busy_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    bool ok = !outOfMemory_;
    ReleaseSRWLockExclusive(&lock_);
    return ok;
  }

 private:
  static DWORD WINAPI Main(void* self) {
    static_cast<CEntryCheckPool*>(self)->Run();
    return 0;
  }
  void Run() {
    CEntryDecoder decoder;
    for (;;) {
      AcquireSRWLockExclusive(&lock_);
      while (!head_ && !stopping_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
      if (!head_) {
        ReleaseSRWLockExclusive(&lock_);
        return;
      }
      BATCH* b = head_;
      head_ = b->next;
      if (!head_) tail_ = nullptr;
      ReleaseSRWLockExclusive(&lock_);
      bool memory = false;
      for (size_t i = 0; i < b->count; ++i) {
        const ITEM& item = b->items[i];
        CONTENTHASH hash;
        bool lacking = false;
        bool ok = decoder.Hash(b->bytes + item.at, item.shape.alignedSize, item.shape, &hash, &lacking);
        if (lacking) memory = true;
        findings_->SetEntry(item.entry, ok && SameHash(hash, *item.expected) ? Damage::None : Damage::Differs);
      }
      AcquireSRWLockExclusive(&lock_);
      if (memory) outOfMemory_ = true;
      b->next = free_;
      free_ = b;
      --busy_;
      ReleaseSRWLockExclusive(&lock_);
      WakeAllConditionVariable(&changed_);
    }
  }
  void Stop() {
    AcquireSRWLockExclusive(&lock_);
    stopping_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
    if (threads_) {
      for (uint32_t i = 0; i < threadCount_; ++i) {
        if (!threads_[i]) continue;
        WaitForSingleObject(threads_[i], INFINITE);
        CloseHandle(threads_[i]);
      }
      Free(threads_);
    }
    // Every batch is back on the free list once the threads are gone.
    while (free_) {
      BATCH* b = free_;
      free_ = b->next;
      if (b->bytes) Free(b->bytes);
      if (b->items) Free(b->items);
      Free(b);
    }
  }

  CRepairFindings* findings_;
  HANDLE* threads_ = nullptr;
  uint32_t threadCount_ = 0;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
  BATCH* free_ = nullptr;
  BATCH* head_ = nullptr;
  BATCH* tail_ = nullptr;
  uint32_t busy_ = 0;
  bool stopping_ = false;
  bool outOfMemory_ = false;
};

struct CHECK {
  const CRepairManifest* manifest;
  const VERIFYREQUEST* request;
  CRepairFindings* findings;
  uint64_t done, total;
  CEntryCheckPool* pool;
  uint8_t* buffer;
};

bool Progress(CHECK* c, uint64_t bytes) {
  c->done += bytes;
  if (IsCancelled(c->request->cancelEvent)) return false;
  return !c->request->progress || c->request->progress(c->done, c->total, c->request->context);
}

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
    if (!stream->ReadAt(at, c->buffer, want, &done) || done == 0) return Damage::Unreadable;
    if (!hash.Update(c->buffer, done)) return Damage::Unreadable;
    at += done;
    if (!Progress(c, done)) {
      *stopped = true;
      return Damage::None;
    }
  }
  CONTENTHASH got;
  if (!hash.Finish(got.bytes)) return Damage::Unreadable;
  return SameHash(got, f.hash) ? Damage::None : Damage::Differs;
}

// A manifest entry matched to the local entry of its name.
struct MATCH {
  size_t entry;
  const GRFENTRY* local;
};

int CompareByOffset(const void* a, const void* b) {
  uint64_t x = static_cast<const MATCH*>(a)->local->offset, y = static_cast<const MATCH*>(b)->local->offset;
  return x < y ? -1 : x > y ? 1 : 0;
}

uint64_t EntryWeight(const MANIFESTENTRY& e) { return e.alignedSize ? e.alignedSize : 1; }

// Reads the matched entries in offset order, batch by batch, and hands each batch to
// the pool. False when stopped (*stopped) or memory ran out.
bool CheckEntries(CHECK* c, GRFARCHIVE* archive, const MANIFESTARCHIVE& a, MATCH* matches, size_t count,
                  CStream* stream, bool* stopped) {
  qsort(matches, count, sizeof(MATCH), CompareByOffset);
  const MANIFESTENTRY* entries = c->manifest->Entries(a);
  const bool lzss = GrfHeaderKind(archive) == GRF_KIND_TRAILER;
  size_t i = 0;
  while (i < count) {
    if (IsCancelled(c->request->cancelEvent)) {
      *stopped = true;
      return true;
    }
    const GRFENTRY* first = matches[i].local;
    size_t end = i;
    uint64_t span = 0;
    while (end < count) {
      const GRFENTRY* e = matches[end].local;
      uint64_t reach = e->offset + e->alignedSize - first->offset;
      if (end > i && (reach > kBatchBytes || e->offset - (first->offset + span) > kLargestGap)) break;
      if (e->offset + e->alignedSize > first->offset + span) span = reach;
      ++end;
    }
    CEntryCheckPool::BATCH* batch = c->pool->Acquire(static_cast<size_t>(span));
    if (!batch) return false;
    size_t read = 0;
    bool readOk = span == 0 || (stream->ReadAt(first->offset, batch->bytes, static_cast<size_t>(span), &read) && read == span);
    uint64_t weight = 0;
    for (size_t k = i; k < end; ++k) {
      const MATCH& m = matches[k];
      const MANIFESTENTRY& expected = entries[m.entry - a.firstEntry];
      weight += EntryWeight(expected);
      if (!readOk) {
        c->findings->SetEntry(m.entry, Damage::Differs);
        continue;
      }
      CEntryCheckPool::ITEM item = {m.entry, &expected.hash,
                                    {m.local->compressedSize, m.local->alignedSize, m.local->realSize, m.local->flags, lzss},
                                    static_cast<size_t>(m.local->offset - first->offset)};
      if (!c->pool->AddItem(batch, item)) {
        c->pool->Release(batch);
        return false;
      }
    }
    if (batch->count)
      c->pool->Submit(batch);
    else
      c->pool->Release(batch);
    i = end;
    if (!Progress(c, weight)) {
      *stopped = true;
      return true;
    }
  }
  return true;
}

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
    for (size_t j = 0; j < a.entryCount; ++j) c->findings->SetEntry(a.firstEntry + j, Damage::Missing);
    return Progress(c, weight) ? true : (*stopped = true);
  }
  CAllocPtr block(Allocate((a.entryCount ? a.entryCount : 1) * sizeof(MATCH)));
  if (!block) {
    GrfClose(&archive);
    return false;
  }
  MATCH* matches = block.as<MATCH>();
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
    c->findings->SetEntry(a.firstEntry + j, d);
    if (d == Damage::None && e.realSize == 0) {
      settled += EntryWeight(e);
      continue;  // nothing to decode: an empty entry is what it says
    }
    if (d == Damage::None)
      matches[count++] = {a.firstEntry + j, local};
    else
      settled += EntryWeight(e);
  }
  bool ok = Progress(c, settled) ? true : (*stopped = true, true);
  // The index holds the local entries until the archive is closed, after the checks.
  CStreamRef stream;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (ok && !*stopped) {
    if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &handle, stream.put())) {
      for (size_t k = 0; k < count; ++k) c->findings->SetEntry(matches[k].entry, Damage::Differs);
    } else {
      ok = CheckEntries(c, archive, a, matches, count, stream.get(), stopped);
    }
  }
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
    while (*a && *b && (tolower(static_cast<unsigned char>(*a)) == tolower(static_cast<unsigned char>(*b)) ||
                        (*a == '/' && *b == '\\')))
      ++a, ++b;
    if (!*a && !*b) return true;
  }
  return false;
}

VerifyResult VerifyInstallation(const CRepairManifest& m, const VERIFYREQUEST& request, CRepairFindings* findings) {
  if (!findings->Init(m)) return VerifyResult::Failed;
  CHECK c = {&m, &request, findings, 0, 0, nullptr, nullptr};
  for (size_t i = 0; i < m.FileCount(); ++i) c.total += m.File(i).size;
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
    if (d != Damage::None && !Progress(&c, 0)) stopped = true;
  }
  if (m.ArchiveCount() && !stopped) {
    CEntryCheckPool pool(findings);
    if (!pool.Start()) return VerifyResult::Failed;
    c.pool = &pool;
    for (size_t i = 0; i < m.ArchiveCount() && !stopped; ++i) {
      if (IsSkippedPath(request, m.Archive(i).path)) continue;
      if (!CheckArchive(&c, i, &stopped)) return VerifyResult::Failed;
    }
  }
  return stopped ? VerifyResult::Cancelled : VerifyResult::Done;
}
