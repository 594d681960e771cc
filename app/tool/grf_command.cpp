// tovanel-tool grf: lists, extracts, verifies, packs and merges GRF archives, so
// operators can make ".gpf" patches and check archives with the launcher's own code.
#include <windows.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/tool/tool_commands.h"
#include "app/tool/tool_output.h"
#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/stream_bytes.h"

namespace {

const char kUsage[] =
    "usage: tovanel-tool grf list ARCHIVE                  entries in offset order: name, real size,\n"
    "                                                      compressed size, flags, offset (tabs)\n"
    "       tovanel-tool grf extract ARCHIVE DIR [NAME...]  entries below DIR, '\\' as folders\n"
    "       tovanel-tool grf verify ARCHIVE                reads and decodes every entry\n"
    "       tovanel-tool grf pack DIR OUT                  a version 0x200 archive of the files below DIR\n"
    "       tovanel-tool grf merge [--upgrade] ARCHIVE PATCH...\n"
    "                                                      applies patch archives as the launcher does\n";

const char* ResultText(RESULT r) {
  switch (r) {
    case GRF_E_OUTOFMEMORY: return "out of memory";
    case GRF_E_DAMAGED: return "damaged table or entry";
    case GRF_E_IO: return "reading or writing the file failed";
    case GRF_E_APPEND: return "writing the file failed";
    case GRF_E_NOTFOUND: return "no entry of that name";
    case GRF_E_VERSION: return "unsupported version, or a version change is needed";
    case GRF_E_NAMEENCODING: return "names encoded in an unsupported way";
    case GRF_E_REFUSED: return "the archive cannot be changed";
    case GRF_E_BUFFERTOOSMALL: return "entry larger than its buffer";
    case GRF_E_OPENREAD: return "the file cannot be opened for reading";
    case GRF_E_OPENWRITE: return "the file cannot be opened for writing";
    case GRF_E_TOOLARGE: return "a value too large for the format (offset, name or size)";
    case GRF_E_COMPRESSLIB: return "the compression library reported an error";
    default: return "failure";
  }
}

int Usage() {
  fprintf(stderr, "%s", kUsage);
  return 2;
}

int Fail(const char* what, const char* path, RESULT r) {
  fprintf(stderr, "tovanel-tool: %s %s: %s (%08X)\n", what, path, ResultText(r), static_cast<unsigned>(r));
  return 1;
}

GRFARCHIVE* OpenForReading(const char* path) {
  GRFARCHIVE* archive = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(path, GRF_READONLY, &result, &archive)) {
    Fail("cannot open", path, result);
    return nullptr;
  }
  return archive;
}

// The pointers come from the archive, so callers finish with them before GrfClose. A walk that
// fails gives an empty list, not a partial one.
std::vector<const GRFENTRY*> EntriesByOffset(GRFARCHIVE* archive) {
  std::vector<const GRFENTRY*> entries;
  entries.reserve(GrfIndexCount(archive));
  bool ok = GrfForEachEntry(archive, [](uint32_t, uint32_t, const GRFENTRY* e, void* c) {
    static_cast<std::vector<const GRFENTRY*>*>(c)->push_back(e);
    return true;
  }, &entries, GRF_EACH_SORTED);
  if (!ok) entries.clear();
  return entries;
}

// The entry's real bytes: GRF_OK, or why they cannot be had.
RESULT ReadEntry(GRFARCHIVE* archive, const GRFENTRY* e, CAllocPtr* data) {
  // The sizes are checked before the real size is allocated.
  if (!GrfCheckEntry(archive, e)) return GrfResult(archive);
  // An entry of real size 0 still gets one byte, so a null pointer can only mean that memory ran
  // out.
  data->reset(Allocate(e->realSize ? e->realSize : 1));
  if (!*data) return GRF_E_OUTOFMEMORY;
  return GrfReadEntry(archive, e, data->get(), e->realSize) ? GRF_OK : GrfResult(archive);
}

int RunList(int argc, char** argv) {
  if (argc != 1) return Usage();
  GRFARCHIVE* archive = OpenForReading(argv[0]);
  if (!archive) return 1;
  {
    CToolLines lines(stdout);
    for (const GRFENTRY* e : EntriesByOffset(archive)) {
      lines.Text(e->name).Char('\t').Unsigned(e->realSize).Char('\t').Unsigned(e->compressedSize).Char('\t');
      lines.Hex2(e->flags).Char('\t').Unsigned(e->offset).End();
    }
  }
  GrfClose(&archive);
  return 0;
}

int RunVerify(int argc, char** argv) {
  if (argc != 1) return Usage();
  GRFARCHIVE* archive = OpenForReading(argv[0]);
  if (!archive) return 1;
  std::vector<const GRFENTRY*> entries = EntriesByOffset(archive);
  unsigned bad = 0;
  for (const GRFENTRY* e : entries) {
    CAllocPtr data;
    const RESULT r = ReadEntry(archive, e, &data);
    if (r == GRF_OK) continue;
    ++bad;
    printf("bad\t%s\t%08X\t%s\n", e->name, static_cast<unsigned>(r), ResultText(r));
  }
  printf("%u entries, %u bad\n", static_cast<unsigned>(entries.size()), bad);
  GrfClose(&archive);
  return bad ? 1 : 0;
}

// Entry names come from the archive: only names that stay below the folder are used.
bool IsSafeRelativeName(const char* name) {
  if (!*name || *name == '\\' || *name == '/' || strchr(name, ':')) return false;
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "com1", "com2", "com3", "com4", "com5",
                                         "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4",
                                         "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  const char* part = name;
  for (;;) {
    // Components are checked one at a time, with either separator ending one. In "data\..\x" the
    // second component is "..", whose last character is a dot, so the name is refused.
    const char* end = part + strcspn(part, "\\/");
    size_t length = static_cast<size_t>(end - part);
    if (length == 0) return false;  // empty component: "a\\\\b" or a trailing separator
    // Windows drops trailing dots and blanks: "..", ". ." and "x." are not what they seem.
    if (part[length - 1] == '.' || part[length - 1] == ' ') return false;
    // Windows takes a device name with an extension for the device too, so the comparison stops at
    // the first dot: "nul.txt" has a stem of 3 characters and matches "nul", while "null.txt" has
    // one of 4 and does not.
    size_t stem = strcspn(part, ".\\/");
    for (const char* device : kDevices) {
      if (stem == strlen(device) && _strnicmp(part, device, stem) == 0) return false;
    }
    if (!*end) return true;
    part = end + 1;
  }
}

// Extracted files are created and written by a few threads while the calling thread
// reads and decodes entries: most of a small file's cost is the system's (under Wine,
// the path lookups of creating it), and those run side by side. Folders are made by
// the calling thread, each once, before any file in them is queued.
class CExtractWriters {
 public:
  CExtractWriters() = default;
  // Joins the threads on an early exit too, before the members they use are destroyed. After an
  // explicit Finish this second call finds no threads and does nothing more.
  ~CExtractWriters() { Finish(); }
  CExtractWriters(const CExtractWriters&) = delete;
  CExtractWriters& operator=(const CExtractWriters&) = delete;

  // Starts one thread per processor, at most four. A thread that cannot be created is left out;
  // with none at all, Write does the work itself.
  void Start() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD count = system.dwNumberOfProcessors < kMaxThreads ? system.dwNumberOfProcessors : kMaxThreads;
    for (DWORD i = 0; i < count; ++i) {
      HANDLE thread = CreateThread(nullptr, 0, Main, this, 0, nullptr);
      if (thread) threads_.push_back(thread);
    }
  }

  // Writes size bytes of data (taken over) to path; at once when no thread runs.
  void Write(std::string path, CAllocPtr data, size_t size) {
    JOB job = {std::move(path), std::move(data), size};
    if (threads_.empty()) {
      WriteOne(job);
      return;
    }
    AcquireSRWLockExclusive(&lock_);
    // A bounded queue: decoding never runs far ahead of the disk.
    while (queuedBytes_ > kQueueBytes || jobs_.size() >= kQueueJobs) SleepConditionVariableSRW(&taken_, &lock_, INFINITE, 0);
    // The wait above tests the total before this job is added, so a single job may exceed the
    // limit: with 60 MiB queued a job of 100 MiB is accepted and makes 160, and the next one
    // waits. Testing the sum instead would block forever on an entry larger than the limit.
    queuedBytes_ += size;
    jobs_.push_back(std::move(job));
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&queued_);
  }

  // Waits for every file; false when one could not be written (it was reported).
  bool Finish() {
    AcquireSRWLockExclusive(&lock_);
    // Set under the lock, because a worker tests it under the lock before sleeping; otherwise the
    // change and the wake could fall between its test and its sleep, and the join below would
    // never end.
    ending_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&queued_);
    // Workers leave only when the queue is empty, so these waits also cover files still queued.
    // failed_ is read after them, when no worker can change it.
    for (HANDLE thread : threads_) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    threads_.clear();
    return !failed_;
  }

 private:
  struct JOB {
    std::string path;
    CAllocPtr data;
    size_t size;
  };
  static constexpr DWORD kMaxThreads = 4;
  static constexpr size_t kQueueBytes = static_cast<size_t>(64) << 20;
  // Bounds what the byte limit hardly notices: 4096 files of 1 KiB are only 4 MiB, yet they fill
  // the queue.
  static constexpr size_t kQueueJobs = 4096;

  // Holds the lock throughout except while a file is written, which is what lets several files be
  // written side by side.
  static DWORD WINAPI Main(void* context) {
    CExtractWriters* self = static_cast<CExtractWriters*>(context);
    AcquireSRWLockExclusive(&self->lock_);
    for (;;) {
      while (self->jobs_.empty() && !self->ending_) SleepConditionVariableSRW(&self->queued_, &self->lock_, INFINITE, 0);
      if (self->jobs_.empty()) break;
      JOB job = std::move(self->jobs_.front());
      self->jobs_.pop_front();
      self->queuedBytes_ -= job.size;
      ReleaseSRWLockExclusive(&self->lock_);
      WakeConditionVariable(&self->taken_);
      self->WriteOne(job);
      AcquireSRWLockExclusive(&self->lock_);
    }
    ReleaseSRWLockExclusive(&self->lock_);
    return 0;
  }

  // Runs on a worker without the lock, or on the calling thread when there are no workers. It
  // touches no shared member but failed_, which is only ever set to true here.
  void WriteOne(const JOB& job) {
    // One call creates the file; only a file that refuses it (a hidden or system file
    // being replaced) takes the way that keeps its attributes.
    HANDLE file = CreateFileA(job.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written;
    if (file != INVALID_HANDLE_VALUE) {
      written = WriteAll(file, job.data.as<uint8_t>(), job.size);
      // CloseHandle may replace the last error, so the code of a failed write is kept for the
      // message below. CloseHandle stands first in the next line so that the file is closed even
      // after such a failure.
      const DWORD error = GetLastError();
      written = CloseHandle(file) && written;
      if (!written) SetLastError(error);
    } else {
      CStreamRef stream;
      written = GetLastError() == ERROR_ACCESS_DENIED &&
                CreateWriteStream(job.path.c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()) &&
                (job.size == 0 || stream->WriteAtExact(0, job.data.get(), job.size));
    }
    if (written) return;
    fprintf(stderr, "tovanel-tool: cannot write %s (error %lu)\n", job.path.c_str(), GetLastError());
    failed_ = true;
  }

  static bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
    while (size) {
      // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
      // takes at least three calls.
      const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD done = 0;
      if (!WriteFile(file, data, piece, &done, nullptr) || done == 0) return false;
      data += done;
      size -= done;
    }
    return true;
  }

  std::vector<HANDLE> threads_;
  // Once the threads run, jobs_, queuedBytes_ and ending_ are read and written under lock_.
  std::deque<JOB> jobs_;
  size_t queuedBytes_ = 0;
  bool ending_ = false;
  volatile bool failed_ = false;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE queued_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE taken_ = CONDITION_VARIABLE_INIT;
};

// Makes the folders of path below base (which exists), each once.
void MakeFolders(const std::string& path, size_t base, std::unordered_set<std::string>* made) {
  // Parents come before children, since CreateDirectoryA makes only the last level. With base 3,
  // "out\data\a\x.txt" is cut at 8 and 10, which gives "out\data" and "out\data\a"; the file name
  // after the last separator is never made a folder.
  for (size_t cut = path.find('\\', base + 1); cut != std::string::npos; cut = path.find('\\', cut + 1)) {
    std::string folder = path.substr(0, cut);
    if (made->insert(folder).second) CreateDirectoryA(folder.c_str(), nullptr);
  }
}

int RunExtract(int argc, char** argv) {
  if (argc < 2) return Usage();
  GRFARCHIVE* archive = OpenForReading(argv[0]);
  if (!archive) return 1;
  std::string folder = argv[1];
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  CreateFolderPath(folder.c_str());
  std::vector<const GRFENTRY*> entries;
  int status = 0;
  if (argc == 2) {
    entries = EntriesByOffset(archive);
  } else {
    for (int i = 2; i < argc; ++i) {
      const GRFENTRY* e = GrfFindEntry(archive, argv[i]);
      if (e) entries.push_back(e);
      else status = Fail("no entry", argv[i], GRF_E_NOTFOUND);
    }
  }
  CExtractWriters writers;
  writers.Start();
  std::unordered_set<std::string> made;
  for (const GRFENTRY* e : entries) {
    if (!IsSafeRelativeName(e->name)) {
      fprintf(stderr, "tovanel-tool: skipped %s: the name would leave %s\n", e->name, folder.c_str());
      status = 1;
      continue;
    }
    CAllocPtr data;
    const RESULT read = ReadEntry(archive, e, &data);
    if (read != GRF_OK) {
      status = Fail("cannot read", e->name, read);
      continue;
    }
    std::string path = folder + "\\" + e->name;
    // MakeFolders looks for backslashes only, so this must come first.
    std::replace(path.begin(), path.end(), '/', '\\');
    // The folders must exist before Write, since a worker may create the file at once.
    MakeFolders(path, folder.size(), &made);
    writers.Write(std::move(path), std::move(data), e->realSize);
  }
  if (!writers.Finish()) status = 1;
  GrfClose(&archive);
  return status;
}

// Every file below folder, as names relative to it with '\' separators.
bool ListFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* names) {
  // Recurses with the folder and the name prefix growing together: for "in\data\a.txt" below "in"
  // the inner call has the folder "in\data" and the prefix "data\", and adds "data\a.txt".
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
    std::string name = prefix + found.cFileName;
    // The recursive call stands before "&& ok", so later folders are still listed after one has
    // failed, and the result stays false.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = ListFiles(folder + "\\" + found.cFileName, name + "\\", names) && ok;
    else
      names->push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return ok;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 2];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
  // For a buffer that is too small GetFullPathNameA returns the size needed, so only a nonzero
  // value below the buffer's size means success. Otherwise the path comes back unchanged.
  return (n && n < sizeof(full)) ? std::string(full) : path;
}

int RunPack(int argc, char** argv) {
  if (argc != 2) return Usage();
  std::string folder = argv[0];
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const char* out = argv[1];
  std::vector<std::string> names;
  // Listed before the output is created, so a new archive placed inside the folder is not in the
  // list.
  if (!ListFiles(folder, "", &names)) {
    fprintf(stderr, "tovanel-tool: cannot list %s (error %lu)\n", folder.c_str(), GetLastError());
    return 1;
  }
  std::sort(names.begin(), names.end());
  const std::string outFull = FullPath(out);
  CStreamRef stream;
  if (!CreateWriteStream(out, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) return Fail("cannot create", out, GRF_E_OPENWRITE);
  GRFARCHIVE* archive = nullptr;
  RESULT result = 0;
  uint32_t detail = 0;
  if (!GrfOpenStream(stream.get(), GRF_SHORTNAMES, &result, &detail, &archive)) return Fail("cannot create", out, result);
  // Drops this function's reference once the archive works on the stream; kept until the return,
  // it would hold the file open when DeleteFileA runs.
  stream = CStreamRef();
  unsigned packed = 0;
  int status = 0;
  for (const std::string& name : names) {
    const std::string path = folder + "\\" + name;
    // An output that existed before is in the list when it lies below the folder. Full paths are
    // compared because the two may be spelled differently, such as "out.grf" and ".\out.grf".
    if (_stricmp(FullPath(path).c_str(), outFull.c_str()) == 0) continue;  // the archive itself
    CAllocPtr data;
    size_t size = 0;
    // An entry's sizes are 32-bit.
    if (!ReadFileBytes(path.c_str(), UINT32_MAX, &data, &size)) {
      fprintf(stderr, "tovanel-tool: cannot read %s (error %lu)\n", path.c_str(), GetLastError());
      status = 1;
      break;
    }
    if (!GrfAddData(archive, name.c_str(), data.get(), size)) {
      status = Fail("cannot add", name.c_str(), GrfResult(archive));
      break;
    }
    ++packed;
  }
  // Committed only when no file failed to be read or added. After a failure the archive is closed
  // first and its file then deleted, rather than left half made.
  if (status == 0 && !GrfCommit(archive)) status = Fail("cannot write", out, GrfResult(archive));
  GrfClose(&archive);
  if (status != 0) {
    DeleteFileA(out);
    return status;
  }
  printf("%u entries\n", packed);
  return 0;
}

int RunMerge(int argc, char** argv) {
  // The option counts only as the first argument. After the shift argv[0] is the target and the
  // patches start at argv[1].
  bool upgrade = argc > 0 && strcmp(argv[0], "--upgrade") == 0;
  if (upgrade) {
    --argc;
    ++argv;
  }
  if (argc < 2) return Usage();
  const char* target = argv[0];
  uint32_t flags = GRF_DEFERLOAD | GRF_REUSESPACE | GRF_SHORTNAMES | (upgrade ? 0u : GRF_NOUPGRADE);
  GRFARCHIVE* archive = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(target, flags, &result, &archive)) return Fail("cannot open", target, result);
  // The directory is loaded here because the archive was opened with GRF_DEFERLOAD, and the
  // deferred merge begins before the first GrfMerge.
  if (!GrfLoadDirectory(archive) || !GrfBeginDeferredMerge(archive)) {
    int status = Fail("cannot read", target, GrfResult(archive));
    GrfClose(&archive);
    return status;
  }
  // The patches stay open until the end, so that a damaged one can be named.
  std::vector<GRFARCHIVE*> patches;
  int status = 0;
  for (int i = 1; status == 0 && i < argc; ++i) {
    GRFARCHIVE* patch = OpenForReading(argv[i]);
    if (!patch) {
      status = 1;
      break;
    }
    patches.push_back(patch);
    if (!GrfMerge(archive, patch)) status = Fail("cannot merge", argv[i], GrfResult(archive));
  }
  uint32_t count = GrfPendingCount(archive);
  if (status == 0 && !GrfFlushPending(archive, nullptr, nullptr)) {
    const char* blamed = nullptr;
    // patches has no gaps, because the loop above stops at the first patch that does not open:
    // patches[0] is argv[1], patches[1] is argv[2]. With no match the target is named instead.
    for (size_t i = 0; i < patches.size(); ++i)
      if (patches[i] == GrfFailedSource(archive)) blamed = argv[i + 1];
    status = blamed ? Fail("cannot merge", blamed, GrfResult(archive)) : Fail("cannot update", target, GrfResult(archive));
  }
  if (status == 0 && !GrfCommit(archive)) status = Fail("cannot update", target, GrfResult(archive));
  for (GRFARCHIVE* patch : patches) GrfClose(&patch);
  if (status != 0) {
    GrfClose(&archive);  // rolls back to the archive as it was
    return status;
  }
  GrfClose(&archive);
  printf("%u entries merged\n", count);
  return 0;
}

}  // namespace

// argv[0] is the command word and argv[1] the verb. Both are taken off, so a handler's argc counts
// only what follows: RunList expects 1, the archive.
int RunGrfCommand(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* verb = argv[1];
  argc -= 2;
  argv += 2;
  if (strcmp(verb, "list") == 0) return RunList(argc, argv);
  if (strcmp(verb, "extract") == 0) return RunExtract(argc, argv);
  if (strcmp(verb, "verify") == 0) return RunVerify(argc, argv);
  if (strcmp(verb, "pack") == 0) return RunPack(argc, argv);
  if (strcmp(verb, "merge") == 0) return RunMerge(argc, argv);
  return Usage();
}
