// tovanel-tool grf: lists, extracts, verifies, packs and merges GRF archives, so
// operators can make ".gpf" patches and check archives with the launcher's own code.
#include <windows.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/tool/tool_commands.h"
#include "app/tool/tool_output.h"
#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"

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
    const char* end = part + strcspn(part, "\\/");
    size_t length = static_cast<size_t>(end - part);
    if (length == 0) return false;  // empty component: "a\\\\b" or a trailing separator
    // Windows drops trailing dots and blanks: "..", ". ." and "x." are not what they seem.
    if (part[length - 1] == '.' || part[length - 1] == ' ') return false;
    size_t stem = strcspn(part, ".\\/");
    for (const char* device : kDevices) {
      if (stem == strlen(device) && _strnicmp(part, device, stem) == 0) return false;
    }
    if (!*end) return true;
    part = end + 1;
  }
}

bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
  size_t cut = path.find_last_of('\\');
  if (cut != std::string::npos) CreateFolderPath(path.substr(0, cut).c_str());
  CStreamRef stream;
  if (!CreateWriteStream(path.c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) return false;
  return size == 0 || stream->WriteAtExact(0, data, size);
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
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!WriteFileBytes(path, data.get(), e->realSize)) {
      fprintf(stderr, "tovanel-tool: cannot write %s (error %lu)\n", path.c_str(), GetLastError());
      status = 1;
    }
  }
  GrfClose(&archive);
  return status;
}

// Every file below folder, as names relative to it with '\' separators.
bool ListFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* names) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
    std::string name = prefix + found.cFileName;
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
  return (n && n < sizeof(full)) ? std::string(full) : path;
}

bool ReadFileBytes(const std::string& path, CAllocPtr* data, size_t* size) {
  CStreamRef stream;
  if (!OpenReadStream(path.c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) return false;
  uint64_t length = 0;
  if (!stream->GetSize(&length) || length > 0xFFFFFFFFu) return false;
  data->reset(Allocate(length ? static_cast<size_t>(length) : 1));
  if (!*data) return false;
  *size = static_cast<size_t>(length);
  return length == 0 || stream->ReadAtExact(0, data->get(), *size);
}

int RunPack(int argc, char** argv) {
  if (argc != 2) return Usage();
  std::string folder = argv[0];
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const char* out = argv[1];
  std::vector<std::string> names;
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
  stream = CStreamRef();
  unsigned packed = 0;
  int status = 0;
  for (const std::string& name : names) {
    const std::string path = folder + "\\" + name;
    if (_stricmp(FullPath(path).c_str(), outFull.c_str()) == 0) continue;  // the archive itself
    CAllocPtr data;
    size_t size = 0;
    if (!ReadFileBytes(path, &data, &size)) {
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
