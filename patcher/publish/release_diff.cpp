/*
 * Compares two folder trees by scanning each into a list sorted by path and then merging the
 * lists, so that every path is handled once with its OLD item, its NEW item or both. Plain
 * differences go to files_; the chosen archive is opened instead, and its entries go to entries_.
 * The choice of archive waits for both scans, because it may have to be found among their items.
 * Scan lists live only during Compare, so results hold their own path copies in names_, while
 * entries_ keeps pointers handed out by the archives, which therefore stay open until the
 * destructor.
 */
#include "patcher/publish/release_diff.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

// SameBytes reads each file in pieces of 1 MiB; CWindowReader asks for at least 4 MiB at a time.
constexpr size_t kPiece = 1 << 20;
constexpr size_t kWindow = 4 << 20;

// Other bytes pass unchanged, so letters outside A-Z match only in their exact form: "Data\A.TXT"
// folds to "data/a.txt".
char Fold(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  return c == '\\' ? '/' : c;
}

bool Fail(char* message, size_t size, const char* format, const char* a, const char* b = "") {
  _snprintf(message, size, format, a, b);
  message[size - 1] = 0;
  return false;
}

// An archive that is not the chosen one is compared as a plain file, so both kinds count.
bool IsFileKind(ManifestItem kind) { return kind == ManifestItem::File || kind == ManifestItem::Archive; }

// "<folder>\<path>" with "\" between the steps.
bool FullPath(const char* folder, const char* path, char* out, size_t size) {
  int length = _snprintf(out, size, "%s\\%s", folder, path);
  if (length < 0 || static_cast<size_t>(length) >= size) return false;
  for (char* p = out + strlen(folder); *p; ++p)
    if (*p == '/') *p = '\\';
  return true;
}

// The caller has already found the sizes equal. The return value tells whether both files could be
// read, and *same holds the verdict; files of 0 bytes are still opened, then count as the same.
bool SameBytes(const char* a, const char* b, uint64_t size, bool* same) {
  CStreamRef x, y;
  if (!OpenReadStream(a, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr, x.put()) ||
      !OpenReadStream(b, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr, y.put()))
    return false;
  CAllocPtr buffers(Allocate(2 * kPiece));
  if (!buffers) return false;
  uint8_t* one = buffers.as<uint8_t>();
  uint8_t* two = one + kPiece;
  *same = true;
  for (uint64_t at = 0; at < size;) {
    size_t want = size - at < kPiece ? static_cast<size_t>(size - at) : kPiece;
    if (!x->ReadAtExact(at, one, want) || !y->ReadAtExact(at, two, want)) return false;
    if (memcmp(one, two, want) != 0) {
      *same = false;
      return true;
    }
    at += want;
  }
  return true;
}

// Reads an archive's stored bytes through a large window: entries walked in their
// offset order cost one read per window, not one per entry.
class CWindowReader {
 public:
  ~CWindowReader() {
    if (buffer_) Free(buffer_);
  }
  bool Open(const char* path) { return OpenReadStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream_.put()); }
  // size bytes at offset, or null when they cannot be read.
  const uint8_t* Get(uint64_t offset, size_t size) {
    // Written as subtractions so that no sum can overflow; size <= length_ keeps the last one from
    // wrapping. With 500 bytes held from offset 1000, 100 bytes at 1400 are a hit (400 <= 400),
    // while 101 bytes are not and start a new window at 1400. The pointer holds until the next
    // Get.
    if (offset >= start_ && size <= length_ && offset - start_ <= length_ - size) return buffer_ + (offset - start_);
    size_t want = size > kWindow ? size : kWindow;
    if (want > capacity_) {
      uint8_t* grown = static_cast<uint8_t*>(Reallocate(want, buffer_));
      if (!grown) return nullptr;
      buffer_ = grown;
      capacity_ = want;
    }
    size_t done = 0;
    // The buffer is about to be overwritten, so the old window is void even when the read fails.
    length_ = 0;
    // Near the end of the file fewer than want bytes are normal; only less than size is a failure.
    if (!stream_->ReadAt(offset, buffer_, want, &done) || done < size) return nullptr;
    start_ = offset;
    length_ = done;
    return buffer_;
  }

 private:
  CStreamRef stream_;
  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  uint64_t start_ = 0;
  size_t length_ = 0;
};

// Decoded content of one entry, in a buffer that grows to the largest.
class CEntryContent {
 public:
  ~CEntryContent() {
    if (buffer_) Free(buffer_);
  }
  const uint8_t* Read(GRFARCHIVE* archive, const GRFENTRY* e) {
    if (!GrfCheckEntry(archive, e)) return nullptr;
    // An empty entry still gets a buffer of one byte, so that null can mean failure alone.
    size_t need = e->realSize ? e->realSize : 1;
    if (need > capacity_) {
      uint8_t* grown = static_cast<uint8_t*>(Reallocate(need, buffer_));
      if (!grown) return nullptr;
      buffer_ = grown;
      capacity_ = need;
    }
    return GrfReadEntry(archive, e, buffer_, capacity_) ? buffer_ : nullptr;
  }

 private:
  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
};

// Context of the two entry walks. Each side has its own reader and buffer, because SameEntry holds
// a pointer from both at once.
struct ENTRYCOMPARE {
  CManifestArray<ENTRYCHANGE>* out;
  GRFARCHIVE* before;  // null: every entry is new
  GRFARCHIVE* after;
  CWindowReader beforeBytes, afterBytes;
  CEntryContent beforeContent, afterContent;
  const char* failed;  // "OLD" or "NEW" when an entry could not be read
  bool memory;
};

bool Unreadable(ENTRYCOMPARE* c, const char* side) {
  c->failed = side;
  return false;
}

// Whether two entries of one name hold the same content: the same stored bytes with
// the same flags, or else the same bytes once decoded (another compression level, an
// encrypted copy). A name written in other letters is a change: the archive takes it.
bool SameEntry(ENTRYCOMPARE* c, const GRFENTRY* before, const GRFENTRY* after, bool* same) {
  *same = false;
  // True here means the question was answered, with *same still false; false is kept for entries
  // that cannot be read.
  if (strcmp(before->name, after->name) != 0 || before->realSize != after->realSize) return true;
  if (before->compressedSize == after->compressedSize && before->flags == after->flags) {
    if (after->compressedSize == 0) {
      *same = true;
      return true;
    }
    // Comparing stored bytes spares the decoding. Unequal bytes settle nothing, so control falls
    // through to the decoded comparison.
    const uint8_t* x = c->beforeBytes.Get(before->offset, before->compressedSize);
    if (!x) return Unreadable(c, "OLD");
    const uint8_t* y = c->afterBytes.Get(after->offset, after->compressedSize);
    if (!y) return Unreadable(c, "NEW");
    if (memcmp(x, y, after->compressedSize) == 0) {
      *same = true;
      return true;
    }
  }
  const uint8_t* x = c->beforeContent.Read(c->before, before);
  if (!x) return Unreadable(c, "OLD");
  const uint8_t* y = c->afterContent.Read(c->after, after);
  if (!y) return Unreadable(c, "NEW");
  *same = after->realSize == 0 || memcmp(x, y, after->realSize) == 0;
  return true;
}

bool OnNewEntry(uint32_t, uint32_t, const GRFENTRY* e, void* context) {
  ENTRYCOMPARE* c = static_cast<ENTRYCOMPARE*>(context);
  const GRFENTRY* before = c->before ? GrfFindEntry(c->before, e->name) : nullptr;
  bool same = false;
  if (before && !SameEntry(c, before, e, &same)) return false;
  if (same) return true;
  // The assignment sets the mark that CompareArchives checks, and its negation returns false.
  if (!c->out->Append({e, before ? Change::Changed : Change::Added})) return !(c->memory = true);
  return true;
}

bool OnOldEntry(uint32_t, uint32_t, const GRFENTRY* e, void* context) {
  ENTRYCOMPARE* c = static_cast<ENTRYCOMPARE*>(context);
  if (GrfFindEntry(c->after, e->name)) return true;
  if (!c->out->Append({e, Change::Removed})) return !(c->memory = true);
  return true;
}

// Removed folders last, deepest first; else by path, a removal before an addition of
// the same path.
int CompareChanges(const void* a, const void* b) {
  const FILECHANGE* x = static_cast<const FILECHANGE*>(a);
  const FILECHANGE* y = static_cast<const FILECHANGE*>(b);
  bool xLast = x->folder && x->change == Change::Removed;
  bool yLast = y->folder && y->change == Change::Removed;
  if (xLast != yLast) return xLast ? 1 : -1;
  int order = ComparePaths(x->path, y->path);
  // A parent sorts before its children, so the reversed order puts "a/b" ahead of "a", and a
  // folder's removed subfolders come before it.
  if (xLast) return -order;
  if (order) return order;
  // A file "data" that became a folder "data" gives two records of one path: the file has to go
  // before the folder can be made.
  if ((x->change == Change::Removed) != (y->change == Change::Removed)) return x->change == Change::Removed ? -1 : 1;
  return 0;
}

}  // namespace

int ComparePaths(const char* a, const char* b) {
  // The sorts and Merge all depend on this one order. Bytes compare unsigned, so those above 127
  // sort after ASCII, and the terminator is the lowest, which puts "data" before "data/a".
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(Fold(*a));
    unsigned char y = static_cast<unsigned char>(Fold(*b));
    if (x != y || !x) return x < y ? -1 : x > y ? 1 : 0;
  }
}

CReleaseDiff::~CReleaseDiff() {
  FreeScan(&before_);
  FreeScan(&after_);
  // files_ and leftOut_ only point at these strings.
  for (size_t i = 0; i < names_.Count(); ++i) Free(names_[i]);
  if (oldArchive_) GrfClose(&oldArchive_);
  if (newArchive_) GrfClose(&newArchive_);
}

void CReleaseDiff::FreeScan(CManifestArray<SCANITEM>* items) {
  for (size_t i = 0; i < items->Count(); ++i) Free((*items)[i].path);
  // The destructor frees the lists again after Compare, so they must be left empty.
  items->Reset();
}

char* CReleaseDiff::Keep(const char* text) {
  char* copy = DuplicateString(text);
  if (copy && !names_.Append(copy)) {
    Free(copy);
    return nullptr;
  }
  return copy;
}

bool CReleaseDiff::KeepLeftOut(const char* path) {
  // A path left out of both folders is listed once.
  for (size_t i = 0; i < leftOut_.Count(); ++i)
    if (ComparePaths(leftOut_[i], path) == 0) return true;
  const char* kept = Keep(path);
  return kept && leftOut_.Append(kept);
}

bool CReleaseDiff::OnItem(const MANIFESTITEM& item, void* context) {
  SCAN* scan = static_cast<SCAN*>(context);
  // These items also go on into the scan list: ComparePair must see them to leave the path alone
  // when the other side has it as an ordinary file.
  if (item.kind == ManifestItem::LeftOut || item.kind == ManifestItem::State) {
    if (!scan->diff->KeepLeftOut(item.path)) return false;
  }
  SCANITEM kept = {DuplicateString(item.path), item.kind, 0, item.found->ftLastWriteTime};
  // The high half is widened before the shift; high 1 and low 5 give 4294967301.
  kept.size = static_cast<uint64_t>(item.found->nFileSizeHigh) << 32 | item.found->nFileSizeLow;
  if (kept.path && scan->items->Append(kept)) return true;
  if (kept.path) Free(kept.path);
  return false;
}

int CReleaseDiff::CompareItems(const void* a, const void* b) {
  return ComparePaths(static_cast<const SCANITEM*>(a)->path, static_cast<const SCANITEM*>(b)->path);
}

bool CReleaseDiff::Scan(const char* folder, const MANIFESTOPTIONS& options, CManifestArray<SCANITEM>* items,
                        char* message, size_t messageSize) {
  SCAN scan = {this, items};
  if (!WalkManifestFolder(folder, options, OnItem, &scan, message, messageSize)) {
    // OnItem writes no message when memory runs out, and Compare cleared the buffer beforehand, so
    // an empty one means that case.
    if (!message[0]) Fail(message, messageSize, "%s: out of memory", folder);
    return false;
  }
  if (items->Count() > 1) qsort(items->Items(), items->Count(), sizeof(SCANITEM), CompareItems);
  // Sorting brings equal paths together, so checking neighbours is enough. Merge relies on each
  // path being there once per side.
  for (size_t i = 1; i < items->Count(); ++i) {
    if (ComparePaths((*items)[i - 1].path, (*items)[i].path) != 0) continue;
    return Fail(message, messageSize, "%s holds %s twice (its letters aside): Windows keeps one of them", folder,
                (*items)[i].path);
  }
  return true;
}

bool CReleaseDiff::ChooseArchive(const DIFFREQUEST& request, char* message, size_t messageSize) {
  if (request.archive) {
    _snprintf(archive_, sizeof(archive_), "%s", request.archive);
    archive_[sizeof(archive_) - 1] = 0;
    return true;
  }
  // The one archive of the top folders, when there is exactly one.
  const char* found = nullptr;
  // NEW's list comes last, so its spelling of the name wins. The same name in both folders counts
  // as one archive.
  for (CManifestArray<SCANITEM>* items : {&before_, &after_}) {
    for (size_t i = 0; i < items->Count(); ++i) {
      const SCANITEM& item = (*items)[i];
      if (item.kind != ManifestItem::Archive || strchr(item.path, '/')) continue;
      if (found && ComparePaths(found, item.path) != 0)
        return Fail(message, messageSize,
                    "%s and %s are both GRF archives: name the section's archive (its PakFile) with --config", found,
                    item.path);
      found = item.path;
    }
  }
  // Copied because found points into a scan list that Compare frees.
  _snprintf(archive_, sizeof(archive_), "%s", found ? found : "");
  archive_[sizeof(archive_) - 1] = 0;
  return true;
}

bool CReleaseDiff::AddFile(const char* path, Change change, bool folder, uint64_t size, const FILETIME* modified) {
  // If Append fails, names_ still owns the path. A removed item passes no time and keeps zeros.
  FILECHANGE f = {Keep(path), change, folder, size, {}};
  if (modified) f.modified = *modified;
  return f.path && files_.Append(f);
}

bool CReleaseDiff::CompareArchives(const DIFFREQUEST& request, const SCANITEM* before, const SCANITEM* after,
                                   char* message, size_t messageSize) {
  char full[2 * MAX_PATH];
  RESULT result = GRF_OK;
  if (!FullPath(request.newFolder, after->path, full, sizeof(full)) ||
      !GrfOpenFile(full, GRF_READONLY, &result, &newArchive_))
    return Fail(message, messageSize, "NEW's %s is not a GRF archive that can be read (%s)", after->path, full);
  // The parentheses zero the plain members, so before, failed and memory start as null, null and
  // false.
  ENTRYCOMPARE* c = new (std::nothrow) ENTRYCOMPARE();
  if (!c) return Fail(message, messageSize, "out of memory comparing %s", after->path);
  c->out = &entries_;
  c->after = newArchive_;
  // The file is opened a second time for its stored bytes; the archive handle serves lookup and
  // decoding.
  bool ok = c->afterBytes.Open(full);
  if (ok && before) {
    ok = FullPath(request.oldFolder, before->path, full, sizeof(full)) &&
         GrfOpenFile(full, GRF_READONLY, &result, &oldArchive_);
    if (!ok) {
      delete c;
      return Fail(message, messageSize, "OLD's %s is not a GRF archive that can be read (%s)", before->path, full);
    }
    c->before = oldArchive_;
    ok = c->beforeBytes.Open(full);
  }
  if (!ok) {
    delete c;
    return Fail(message, messageSize, "%s cannot be read", full);
  }
  ok = GrfForEachEntry(newArchive_, OnNewEntry, c, GRF_EACH_SORTED) && !c->failed && !c->memory;
  // Runs second so that removed entries follow NEW's in entries_; names found in both archives
  // were settled by the first walk.
  if (ok && oldArchive_) ok = GrfForEachEntry(oldArchive_, OnOldEntry, c, GRF_EACH_SORTED) && !c->memory;
  if (!ok) {
    if (c->memory) Fail(message, messageSize, "out of memory comparing %s", after->path);
    else Fail(message, messageSize, "an entry of %s's %s cannot be read or decoded", c->failed ? c->failed : "NEW", after->path);
  }
  delete c;
  return ok;
}

bool CReleaseDiff::ComparePair(const DIFFREQUEST& request, const SCANITEM* before, const SCANITEM* after,
                               char* message, size_t messageSize) {
  // Left out on either side: neither sent nor deleted.
  for (const SCANITEM* item : {before, after})
    if (item && !IsFileKind(item->kind) && item->kind != ManifestItem::Folder) return true;
  bool memory = false;
  // A path that changed between folder and file gives one record for each side: the folder here,
  // the file further down.
  if (before && before->kind == ManifestItem::Folder && !(after && after->kind == ManifestItem::Folder))
    memory = !AddFile(before->path, Change::Removed, true, 0, nullptr);
  if (after && after->kind == ManifestItem::Folder && !(before && before->kind == ManifestItem::Folder))
    memory = memory || !AddFile(after->path, Change::Added, true, 0, &after->modified);
  if (memory) return Fail(message, messageSize, "out of memory at %s", (after ? after : before)->path);
  bool beforeFile = before && IsFileKind(before->kind);
  bool afterFile = after && IsFileKind(after->kind);
  if (!beforeFile && !afterFile) return true;
  // An archive found only in NEW is still opened and listed entry by entry; one found only in OLD
  // becomes a single removed file below.
  if (afterFile && ComparePaths(after->path, archive_) == 0)
    return CompareArchives(request, beforeFile ? before : nullptr, after, message, messageSize);
  if (!afterFile) {
    if (AddFile(before->path, Change::Removed, false, before->size, nullptr)) return true;
    return Fail(message, messageSize, "out of memory at %s", before->path);
  }
  Change change = Change::Added;
  if (beforeFile) {
    change = Change::Changed;
    bool same = false;
    // Different sizes prove a change without reading either file.
    if (before->size == after->size) {
      char a[2 * MAX_PATH], b[2 * MAX_PATH];
      if (!FullPath(request.oldFolder, before->path, a, sizeof(a)) ||
          !FullPath(request.newFolder, after->path, b, sizeof(b)) || !SameBytes(a, b, after->size, &same))
        return Fail(message, messageSize, "%s cannot be read in OLD or NEW", after->path);
    }
    if (same) return true;
  }
  if (AddFile(after->path, change, false, after->size, &after->modified)) return true;
  return Fail(message, messageSize, "out of memory at %s", after->path);
}

bool CReleaseDiff::Merge(const DIFFREQUEST& request, char* message, size_t messageSize) {
  size_t i = 0, j = 0;
  while (i < before_.Count() || j < after_.Count()) {
    const SCANITEM* before = i < before_.Count() ? &before_[i] : nullptr;
    const SCANITEM* after = j < after_.Count() ? &after_[j] : nullptr;
    int order = !before ? 1 : !after ? -1 : ComparePaths(before->path, after->path);
    // The side with the later path is held back by nulling it, and only a non-null side advances.
    // OLD a, c with NEW b, c gives a alone, b alone, then c as a pair.
    if (order < 0) after = nullptr;
    if (order > 0) before = nullptr;
    if (!ComparePair(request, before, after, message, messageSize)) return false;
    if (before) ++i;
    if (after) ++j;
  }
  // The merge recorded plain path order; removed folders still have to move to the end.
  if (files_.Count() > 1) qsort(files_.Items(), files_.Count(), sizeof(FILECHANGE), CompareChanges);
  return true;
}

bool CReleaseDiff::Compare(const DIFFREQUEST& request, char* message, size_t messageSize) {
  message[0] = 0;
  const char* archives[1] = {request.archive};
  MANIFESTOPTIONS options = {};
  options.archives = archives;
  options.archiveCount = request.archive && request.archive[0] ? 1 : 0;
  options.states = request.states;
  options.stateCount = request.stateCount;
  if (!Scan(request.oldFolder, options, &before_, message, messageSize) ||
      !Scan(request.newFolder, options, &after_, message, messageSize) ||
      !ChooseArchive(request, message, messageSize))
    return false;
  bool ok = Merge(request, message, messageSize);
  FreeScan(&before_);
  FreeScan(&after_);
  return ok;
}

CHANGECOUNT CReleaseDiff::Files(Change change) const {
  CHANGECOUNT count = {};
  for (size_t i = 0; i < files_.Count(); ++i) {
    if (files_[i].folder || files_[i].change != change) continue;
    ++count.count;
    count.bytes += files_[i].size;
  }
  return count;
}

uint32_t CReleaseDiff::Folders(Change change) const {
  uint32_t count = 0;
  for (size_t i = 0; i < files_.Count(); ++i)
    if (files_[i].folder && files_[i].change == change) ++count;
  return count;
}

CHANGECOUNT CReleaseDiff::Entries(Change change) const {
  CHANGECOUNT count = {};
  for (size_t i = 0; i < entries_.Count(); ++i) {
    if (entries_[i].change != change) continue;
    ++count.count;
    // Adds the decoded size, not the bytes stored in the archive.
    count.bytes += entries_[i].entry->realSize;
  }
  return count;
}
