/*
 * Turns a folder into a repair manifest and writes that manifest as gzipped text.
 * WalkManifestFolder goes down the tree and classifies each item; BuildFolderManifest runs that
 * walk with AddItem as its visitor, which hashes plain files and has archives hashed entry by
 * entry on worker threads. Failures travel up as false with the message already in the caller's
 * buffer, and a failed build leaves the manifest empty. WriteRepairManifest is a separate last
 * step that needs a filled manifest but nothing of the folder.
 */
#include "patcher/repair/manifest_writer.h"

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <new>

#include "patcher/grf/grf_archive.h"
#include "patcher/repair/entry_hash_pool.h"
#include "support/file_stream.h"
#include "support/path.h"
#include "support/sha256.h"
#include "support/stream.h"

namespace {

// Folds ASCII letters only ('A', 65, becomes 'a', 97); other bytes have to match exactly, whatever
// the locale.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EndsWithNoCase(const char* text, const char* end) {
  size_t a = strlen(text), b = strlen(end);
  // The length test keeps text + a - b from pointing before the start of text.
  return a >= b && _stricmp(text + a - b, end) == 0;
}

// One gzip member written line by line.
class CGzipWriter {
 public:
  explicit CGzipWriter(CStream* stream) : stream_(stream) {}
  ~CGzipWriter() {
    if (begun_) deflateEnd(&z_);
  }
  // zlib's state points back at its z_stream, so the object has to stay where Init ran.
  CGzipWriter(const CGzipWriter&) = delete;
  CGzipWriter& operator=(const CGzipWriter&) = delete;
  bool Init() {
    memset(&z_, 0, sizeof(z_));
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own.
    begun_ = deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return begun_;
  }
  bool Line(const char* format, ...) {
    char text[16384];
    va_list args;
    va_start(args, format);
    int length = _vsnprintf(text, sizeof(text) - 1, format, args);
    va_end(args);
    // _vsnprintf answers a negative number when the text does not fit, so an overlong line fails
    // instead of being cut. The longest text accepted is 16382 characters, which leaves room for
    // the newline.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(text) - 1) return false;
    text[length++] = '\n';
    return Put(text, static_cast<size_t>(length), Z_NO_FLUSH);
  }
  bool End() { return Put(nullptr, 0, Z_FINISH); }

 private:
  bool Put(const void* data, size_t size, int flush) {
    z_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
      z_.next_out = out_;
      z_.avail_out = sizeof(out_);
      int rc = deflate(&z_, flush);
      // Z_BUF_ERROR is no failure here: it comes when the round before exactly filled the buffer
      // and nothing was left to do, and the test below then ends the loop.
      if (rc == Z_STREAM_ERROR) return false;
      size_t produced = sizeof(out_) - z_.avail_out;
      if (produced && !stream_->WriteExact(out_, produced)) return false;
      // A filled output buffer may mean that more is waiting, so used-up input alone does not end
      // the loop. Finishing goes on until zlib reports Z_STREAM_END.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return true;
    }
  }
  CStream* stream_;
  z_stream z_;
  bool begun_ = false;
  uint8_t out_[16384];
};

// One walk of a folder: the rules that decide what the manifest holds, and who hears
// of each item.
struct WALK {
  const MANIFESTOPTIONS* options;
  MANIFESTVISITOR visit;
  void* context;
  char* message;
  size_t messageSize;
  // Absolute and without a closing backslash, since the paths below it are joined on with one.
  char root[MAX_PATH];
};

// What AddItem and its helpers work on: the manifest being filled and the caller's message buffer,
// the same one the walk writes to.
struct BUILD {
  CRepairManifest* manifest;
  char* message;
  size_t messageSize;
};

// Takes a format with one %s and answers false, so a caller can report and return in one
// statement. size must be at least 1.
bool Fail(char* message, size_t size, const char* format, const char* path) {
  _snprintf(message, size, format, path);
  // _snprintf leaves a cut text without its ending zero.
  message[size - 1] = 0;
  return false;
}
bool Fail(WALK* w, const char* format, const char* path) { return Fail(w->message, w->messageSize, format, path); }
bool Fail(BUILD* b, const char* format, const char* path) { return Fail(b->message, b->messageSize, format, path); }

bool IsNamedIn(const char* relative, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Names of the configuration are written with either separator.
    const char* a = relative;
    const char* n = names[i];
    while (*a && *n && (Fold(*a) == Fold(*n) || (*a == '/' && *n == '\\'))) ++a, ++n;
    // Both have to end together: "data" does not name "data.grf".
    if (!*a && !*n) return true;
  }
  return false;
}

bool IsExcluded(const WALK* w, const char* relative) {
  for (size_t i = 0; i < w->options->excludeCount; ++i) {
    const char* pattern = w->options->excludes[i];
    if (MatchManifestPattern(pattern, relative)) return true;
    const char* base = strrchr(relative, '/');
    // For "data/old.bak" the pattern "old.*" fails on the whole path and matches here. An item of
    // the top folder has no "/", and the test above has already covered it.
    if (!strchr(pattern, '/') && !strchr(pattern, '\\') && base && MatchManifestPattern(pattern, base + 1)) return true;
  }
  return false;
}

bool HasBuiltInConfiguration(const char* path) {
  // Mapped as data, so no code of the executable runs. A file that loads in neither way counts as
  // having no configuration.
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  bool found = FindResourceA(module, "CONFIG+", MAKEINTRESOURCEA(10)) || FindResourceA(module, "CONFIG", MAKEINTRESOURCEA(10));
  FreeLibrary(module);
  return found;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The launcher's own files in the top folder: "x.exe" with a built-in configuration or
// an "x.bini" beside it, and its "x.ini" and "x.bini".
bool IsLauncherFile(const WALK* w, const char* relative) {
  if (strchr(relative, '/')) return false;
  if (_stricmp(relative, "tovanel.new") == 0) return true;
  const char* dot = strrchr(relative, '.');
  if (!dot || dot == relative) return false;
  char stem[MAX_PATH];
  size_t stemLength = static_cast<size_t>(dot - relative);
  if (stemLength + 6 >= sizeof(stem)) return false;
  memcpy(stem, relative, stemLength);
  stem[stemLength] = 0;
  char path[2 * MAX_PATH];
  _snprintf(path, sizeof(path), "%s\\%s.exe", w->root, stem);
  path[sizeof(path) - 1] = 0;
  if (!EndsWithNoCase(relative, ".exe") && !EndsWithNoCase(relative, ".ini") && !EndsWithNoCase(relative, ".bini"))
    return false;
  // An "x.ini" counts only with an "x.exe" beside it, so an unrelated "readme.ini" stays a plain
  // file.
  if (!Exists(path)) return false;
  char bini[2 * MAX_PATH];
  _snprintf(bini, sizeof(bini), "%s\\%s.bini", w->root, stem);
  bini[sizeof(bini) - 1] = 0;
  // The cheap test comes first; the executable's resources are looked at only when there is no
  // ".bini".
  return Exists(bini) || HasBuiltInConfiguration(path);
}

bool IsArchive(const WALK* w, const char* relative) {
  return EndsWithNoCase(relative, ".grf") || IsNamedIn(relative, w->options->archives, w->options->archiveCount);
}

// Takes the first four bytes as a little-endian number: 05 01 00 00 gives 261. A file that cannot
// supply four bytes fails.
bool ReadState(const char* full, uint32_t* number) {
  CStreamRef stream;
  uint8_t bytes[4];
  if (!OpenReadStream(full, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()) || !stream->ReadAtExact(0, bytes, 4))
    return false;
  *number = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

// What the workers found for each entry of an archive, by its place in offset order.
struct HASHED {
  CONTENTHASH hash;
  EntryHashOutcome outcome;
};

// Positions count from 1, the array from 0; it needs room for GrfIndexCount pointers.
bool CollectEntry(uint32_t position, uint32_t, const GRFENTRY* e, void* context) {
  static_cast<const GRFENTRY**>(context)[position - 1] = e;
  return true;
}

// Runs on several threads at once without a lock, because each slot belongs to one entry. The
// array may be read once Drain has returned.
void KeepHash(size_t slot, EntryHashOutcome outcome, const CONTENTHASH& hash, void* context) {
  HASHED* h = static_cast<HASHED*>(context) + slot;
  h->hash = hash;
  h->outcome = outcome;
}

// Why an entry is refused before anything of it is decoded: its sizes cannot be right.
// An entry larger than all before it is checked as such ("damaged"); another one as
// its read checks it ("cannot be read or decoded"). Null when it may be decoded.
const char* RefusalOf(GRFARCHIVE* archive, const GRFENTRY* e, uint32_t* largest) {
  // With real sizes 100, 300 and 200, the first two are each the largest so far and would fail
  // with the first message, the third with the second. An empty entry passes unchecked.
  if (e->realSize > *largest) {
    if (!GrfCheckEntry(archive, e)) return "an entry of %s is damaged";
    *largest = e->realSize;
    return nullptr;
  }
  if (e->realSize && !GrfCheckEntry(archive, e)) return "an entry of %s cannot be read or decoded";
  return nullptr;
}

// Decodes and hashes the entries (in offset order) on the pool's workers, up to the
// first one refused by its sizes; *refused is its place (count when none), *why its
// message. False when memory ran out.
bool HashArchiveEntries(GRFARCHIVE* archive, const char* full, const GRFENTRY* const* local, size_t count,
                        HASHED* hashed, size_t* refused, const char** why) {
  CAllocPtr block(Allocate((count ? count : 1) * sizeof(CEntryHashPool::ENTRYREF)));
  if (!block) return false;
  CEntryHashPool::ENTRYREF* refs = block.as<CEntryHashPool::ENTRYREF>();
  CONTENTHASH empty;
  if (!ComputeSha256(nullptr, 0, empty.bytes)) return false;
  size_t fed = 0;
  uint32_t largest = 0;
  *refused = count;
  *why = nullptr;
  for (size_t i = 0; i < count; ++i) {
    *why = RefusalOf(archive, local[i], &largest);
    if (*why) {
      *refused = i;
      // The entries before the refused one are still hashed, since a failure among them has to be
      // reported first.
      break;
    }
    if (local[i]->realSize == 0) {
      hashed[i] = {empty, EntryHashOutcome::Hashed};  // read as nothing, like GrfReadEntry
      continue;
    }
    // Needed because the zeroed array would otherwise read as Hashed, the enum's first value.
    hashed[i].outcome = EntryHashOutcome::Undecodable;  // until a worker says otherwise
    // refs is packed while i stays the slot: if entry 1 is empty, entries 0 and 2 become refs 0
    // and 1 but report to slots 0 and 2.
    refs[fed++] = {local[i], i};
  }
  if (fed == 0) return true;
  CStreamRef stream;
  if (!OpenReadStream(full, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr, stream.put()))
    return true;  // every entry to decode stays unread
  CEntryHashPool pool(KeepHash, hashed);
  if (!pool.Start()) return false;
  bool stopped = false;
  const bool lzss = GrfHeaderKind(archive) == GRF_KIND_TRAILER;
  bool ok = pool.HashEntries(stream.get(), refs, fed, lzss, nullptr, nullptr, nullptr, &stopped);
  // Waited for even when HashEntries failed, as workers may still be writing into hashed.
  pool.Drain();  // each entry's outcome says whether memory ran out
  return ok;
}

// The SHA-256 of a whole archive file, made on a thread of its own while the entries
// are hashed: one hash of the whole file cannot be shared out, and would otherwise
// take as long as all the entries together. Made on the caller's thread when no
// thread can be had.
class CWholeFileHash {
 public:
  explicit CWholeFileHash(const char* path) : path_(path) {}
  // The thread writes into this object, which therefore has to outlive it.
  ~CWholeFileHash() { Wait(); }
  CWholeFileHash(const CWholeFileHash&) = delete;
  CWholeFileHash& operator=(const CWholeFileHash&) = delete;

  void Start() {
    thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    if (!thread_) Run();
  }
  // False when the file could not be read to its end.
  bool Wait() {
    // May be called again: the handle is then null and the kept answer is returned.
    if (thread_) {
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    return ok_;
  }
  // Size and Hash are settled only after Wait; until then the thread may be writing them.
  uint64_t Size() const { return size_; }
  const CONTENTHASH& Hash() const { return hash_; }

 private:
  static DWORD WINAPI Main(void* self) {
    static_cast<CWholeFileHash*>(self)->Run();
    return 0;
  }
  void Run() { ok_ = ComputeFileSha256(path_, hash_.bytes, &size_); }

  const char* path_;
  HANDLE thread_ = nullptr;
  bool ok_ = false;
  uint64_t size_ = 0;
  CONTENTHASH hash_ = {};
};

// The entries of an opened archive hashed (into hashed, by their place in offset
// order), then the archive and its entries into the manifest, each failure reported
// as reading them one after the other reports the first.
bool AddOpenArchive(BUILD* b, GRFARCHIVE* archive, CWholeFileHash* whole, const char* full, const char* relative) {
  const size_t count = GrfIndexCount(archive);
  CAllocPtr entries(Allocate((count ? count : 1) * sizeof(const GRFENTRY*)));
  CAllocPtr results(AllocateZeroed((count ? count : 1) * sizeof(HASHED)));
  // The index holds the entries until the archive is closed, after the hashing.
  const GRFENTRY** local = entries.as<const GRFENTRY*>();
  HASHED* hashed = results.as<HASHED>();
  // Sorted order makes an entry's index in local the slot of its hash and the place that refused
  // speaks of.
  bool collected = entries && results && GrfForEachEntry(archive, CollectEntry, local, GRF_EACH_SORTED);
  size_t refused = count;
  const char* why = nullptr;
  bool memory = !collected || !HashArchiveEntries(archive, full, local, count, hashed, &refused, &why);
  // The whole-file hash is judged first: a read error there outranks whatever went wrong with the
  // entries.
  if (!whole->Wait()) return Fail(b, "cannot read %s", relative);
  // AddEntry is told no archive, so the archive goes in first and its entries straight after it.
  if (memory || !b->manifest->AddArchive(relative, whole->Size(), whole->Hash(), GrfVersion(archive)))
    return Fail(b, "out of memory reading %s", relative);
  for (size_t i = 0; i < count; ++i) {
    const GRFENTRY* e = local[i];
    // Tested before the outcome, because the slots from refused on were never filled and still
    // read as Hashed.
    if (i == refused) return Fail(b, why, relative);
    if (hashed[i].outcome == EntryHashOutcome::OutOfMemory) return Fail(b, "out of memory reading %s", relative);
    if (hashed[i].outcome != EntryHashOutcome::Hashed) return Fail(b, "an entry of %s cannot be read or decoded", relative);
    if (e->nameLength > GRF_SHORTNAME_MAX) return Fail(b, "an entry name of %s is longer than an archive takes", relative);
    MANIFESTENTRY entry = {};
    entry.name = e->name;
    entry.realSize = e->realSize;
    entry.compressedSize = e->compressedSize;
    entry.alignedSize = e->alignedSize;
    entry.flags = e->flags;
    // An entry without stored bytes is recorded at offset 0, whatever its record says.
    entry.offset = e->alignedSize ? e->offset : 0;
    entry.hash = hashed[i].hash;
    if (!b->manifest->AddEntry(entry)) return Fail(b, "out of memory reading %s", relative);
  }
  return true;
}

bool AddArchive(BUILD* b, const char* full, const char* relative) {
  // Started before the archive is opened so that the two reads overlap.
  CWholeFileHash whole(full);
  whole.Start();
  GRFARCHIVE* archive = nullptr;
  RESULT result = GRF_OK;
  if (!GrfOpenFile(full, GRF_READONLY, &result, &archive)) {
    // The hash tells two failures apart: a file that cannot be read to its end, and one that can
    // but is no archive.
    if (!whole.Wait()) return Fail(b, "cannot read %s", relative);
    return Fail(b, "%s is not a GRF archive that can be read", relative);
  }
  bool ok = AddOpenArchive(b, archive, &whole, full, relative);
  GrfClose(&archive);
  return ok;
}

// What the manifest makes of each item of the walk.
bool AddItem(const MANIFESTITEM& item, void* context) {
  BUILD* b = static_cast<BUILD*>(context);
  switch (item.kind) {
    case ManifestItem::Folder:
    case ManifestItem::LeftOut:
      // Folders get no record, so an empty folder leaves no trace in the manifest.
      return true;
    case ManifestItem::State: {
      uint32_t number = 0;
      if (!ReadState(item.full, &number)) return Fail(b, "cannot read the patch state file %s", item.path);
      return b->manifest->AddState(item.path, number) ? true : Fail(b, "out of memory at %s", item.path);
    }
    case ManifestItem::Archive:
      return AddArchive(b, item.full, item.path);
    case ManifestItem::File: {
      uint64_t size = 0;
      CONTENTHASH hash;
      if (!ComputeFileSha256(item.full, hash.bytes, &size)) return Fail(b, "cannot read %s", item.path);
      return b->manifest->AddFile(item.path, size, hash) ? true : Fail(b, "out of memory at %s", item.path);
    }
  }
  return true;
}

bool Visit(WALK* w, ManifestItem kind, const char* relative, const char* full, const WIN32_FIND_DATAA& found) {
  MANIFESTITEM item = {kind, relative, full, &found};
  return w->visit(item, w->context);
}

bool Walk(WALK* w, const char* relative) {
  char pattern[2 * MAX_PATH];
  _snprintf(pattern, sizeof(pattern), relative[0] ? "%s\\%s\\*" : "%s\\*", w->root, relative);
  pattern[sizeof(pattern) - 1] = 0;
  for (char* p = pattern + strlen(w->root); *p; ++p)
    if (*p == '/') *p = '\\';
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  // An empty root folder of a drive has no "." entry and answers ERROR_FILE_NOT_FOUND, which is
  // not a failure.
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? true : Fail(w, "cannot list %s", relative[0] ? relative : ".");
  bool ok = true;
  do {
    const char* name = found.cFileName;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    char child[MAX_PATH];
    int length = _snprintf(child, sizeof(child), relative[0] ? "%s/%s" : "%s%s", relative, name);
    // _snprintf answers a negative number for a cut text and exactly the buffer size when only the
    // ending zero is missing. The limit also bounds the recursion, as each level lengthens the
    // path.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(child)) {
      ok = Fail(w, "a path below %s is too long", relative);
      break;
    }
    char full[2 * MAX_PATH];
    if (!JoinPath(w->root, child, "", full, sizeof(full))) {
      ok = Fail(w, "a path below %s is too long", relative);
      break;
    }
    // Tested before IsSafeManifestPath, so a name the manifest cannot hold may be excluded instead
    // of failing the walk.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) || IsExcluded(w, child)) {
      ok = Visit(w, ManifestItem::LeftOut, child, full, found);
      // In a do-while, continue goes to the condition, so a false ok still ends the walk.
      continue;
    }
    if (!IsSafeManifestPath(child)) {
      ok = Fail(w, "%s cannot be a path of the manifest", child);
      break;
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = Visit(w, ManifestItem::Folder, child, full, found) && Walk(w, child);
      continue;
    }
    // Compared as text without case, so outputPath has to be spelled as the same absolute path.
    if (w->options->outputPath && _stricmp(full, w->options->outputPath) == 0) continue;
    // The first match wins: a state file named "x.grf" is State, not Archive.
    ManifestItem kind = IsNamedIn(child, w->options->states, w->options->stateCount) ? ManifestItem::State
                        : IsLauncherFile(w, child)                                     ? ManifestItem::LeftOut
                        : IsArchive(w, child)                                          ? ManifestItem::Archive
                                                                                       : ManifestItem::File;
    ok = Visit(w, kind, child, full, found);
  } while (ok && FindNextFileA(find, &found));
  FindClose(find);
  return ok;
}

}  // namespace

// "*" runs across "/" too, so "data*" matches "data/a/b.txt". The pattern may use either
// separator, the path has to use "/".
bool MatchManifestPattern(const char* pattern, const char* path) {
  // Iterative matching with one back-tracking point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*path) {
    char p = *pattern == '\\' ? '/' : *pattern;
    if (p == '*') {
      star = ++pattern;
      resume = path;
      continue;
    }
    if (p && (p == '?' || Fold(p) == Fold(*path))) {
      ++pattern;
      ++path;
      continue;
    }
    if (!star) return false;
    // The last "*" takes one character more and matching restarts behind it. For "*.grf" and
    // "a.grf.grf" the first ".grf" fits but the path goes on, so resume advances until the second
    // ".grf" ends both.
    pattern = star;
    path = ++resume;
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

bool WalkManifestFolder(const char* folder, const MANIFESTOPTIONS& options, MANIFESTVISITOR visit, void* context,
                        char* message, size_t messageSize) {
  message[0] = 0;
  WALK* w = static_cast<WALK*>(AllocateZeroed(sizeof(WALK)));
  if (!w) return Fail(message, messageSize, "out of memory%s", "");
  CAllocPtr owned(w);
  w->options = &options;
  w->visit = visit;
  w->context = context;
  w->message = message;
  w->messageSize = messageSize;
  DWORD length = GetFullPathNameA(folder, sizeof(w->root), w->root, nullptr);
  if (length == 0 || length >= sizeof(w->root)) return Fail(w, "the folder %s cannot be used", folder);
  // "C:\" becomes "C:", and the backslash comes back when paths are joined on.
  if (w->root[length - 1] == '\\') w->root[length - 1] = 0;
  return Walk(w, "");
}

bool BuildFolderManifest(const char* folder, const MANIFESTOPTIONS& options, CRepairManifest* manifest,
                         char* message, size_t messageSize) {
  manifest->Clear();
  message[0] = 0;
  CAllocPtr state(AllocateZeroed(sizeof(BUILD)));
  if (!state) return Fail(message, messageSize, "out of memory%s", "");
  BUILD* b = new (state.get()) BUILD();
  b->manifest = manifest;
  b->message = message;
  b->messageSize = messageSize;
  // The walk and AddItem share one message buffer; when AddItem fails, Walk passes the false up
  // and leaves its message alone.
  bool ok = WalkManifestFolder(folder, options, AddItem, b, message, messageSize);
  b->~BUILD();
  // Records added before the failure are dropped, so a partial manifest cannot pass for a whole
  // one.
  if (!ok) manifest->Clear();
  return ok;
}

// A false may leave part of the text in the stream, which the caller then has to discard.
bool WriteRepairManifest(const CRepairManifest& m, CStream* stream) {
  CGzipWriter out(stream);
  if (!out.Init() || !out.Line("tovanel-manifest 1")) return false;
  char name[kEscapedNameSize];
  char hash[SHA256_HEX_SIZE];
  // Counts the lines between the first and the last: 1 state, 2 files and one archive of 3 entries
  // give "end 7".
  uint64_t records = 0;
  for (size_t i = 0; i < m.StateCount(); ++i, ++records) {
    const MANIFESTSTATE& s = m.State(i);
    if (!EscapeManifestName(s.path, name, sizeof(name)) || !out.Line("state %s %u", name, s.number)) return false;
  }
  for (size_t i = 0; i < m.FileCount(); ++i, ++records) {
    const MANIFESTFILE& f = m.File(i);
    FormatSha256Hex(f.hash.bytes, hash);
    if (!EscapeManifestName(f.path, name, sizeof(name)) ||
        !out.Line("file %s %llu %s", name, static_cast<unsigned long long>(f.size), hash))
      return false;
  }
  for (size_t i = 0; i < m.ArchiveCount(); ++i, ++records) {
    const MANIFESTARCHIVE& a = m.Archive(i);
    FormatSha256Hex(a.hash.bytes, hash);
    if (!EscapeManifestName(a.path, name, sizeof(name)) ||
        !out.Line("archive %s %llu %s %x %llu", name, static_cast<unsigned long long>(a.size), hash, a.version,
                  static_cast<unsigned long long>(a.entryCount)))
      return false;
    // These lines follow their archive's line directly, and the entryCount in it tells how many
    // there are.
    const MANIFESTENTRY* entries = m.Entries(a);
    for (size_t j = 0; j < a.entryCount; ++j, ++records) {
      const MANIFESTENTRY& e = entries[j];
      FormatSha256Hex(e.hash.bytes, hash);
      if (!EscapeManifestName(e.name, name, sizeof(name)) ||
          !out.Line("entry %s %u %s %llu %u %u %x", name, e.realSize, hash, static_cast<unsigned long long>(e.offset),
                    e.compressedSize, e.alignedSize, e.flags))
        return false;
    }
  }
  // End has to come before Flush, since deflate may hold back text until it is finished.
  return out.Line("end %llu", static_cast<unsigned long long>(records)) && out.End() && stream->Flush();
}
