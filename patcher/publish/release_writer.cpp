/*
 * Writes the file of one planned item below the staged folder and checks it. WriteReleaseItem
 * turns the list name into a path, then branches on the kind: a GRF or a ZIP is built from the
 * item's members, a plain file is copied, and a deletion by name ends early without a file. The
 * diff and the plan are only read, and both must stay alive and unchanged since the plan was made,
 * because members are indices into the diff. The item's size is cleared first and set only after
 * the file is written.
 */
#include "patcher/publish/release_writer.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "patcher/grf/grf_update.h"
#include "patcher/handlers/archive_entry.h"
#include "patcher/handlers/zip_reader.h"
#include "patcher/handlers/zip_writer.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

// The text argument comes before the number, so a format that uses both must name them in that
// order. As in the planner, the last byte is set by hand because _snprintf may leave out the
// terminator.
bool Fail(char* message, size_t size, const char* format, const char* a, unsigned code = 0) {
  _snprintf(message, size, format, a, code);
  message[size - 1] = 0;
  return false;
}

// "<folder>\<name>" with "\" between the steps; its folders are made.
bool StagedPath(const char* folder, const char* name, char* path, size_t size) {
  int length = _snprintf(path, size, "%s\\%s", folder, name);
  if (length < 0 || static_cast<size_t>(length) >= size) return false;
  // Starts behind the folder, so the folder's own spelling is left as the caller gave it.
  for (char* p = path + strlen(folder); *p; ++p)
    if (*p == '/') *p = '\\';
  char parent[MAX_PATH];
  _snprintf(parent, sizeof(parent), "%s", path);
  parent[sizeof(parent) - 1] = 0;
  char* slash = strrchr(parent, '\\');
  if (!slash) return false;
  *slash = 0;
  // An existing folder counts as success, since the files of a release share the folder "r<N>".
  return CreateFolderPath(parent) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Builds a path as StagedPath does but makes no folders: it is used for files to be read from NEW.
bool NewPath(const char* folder, const char* relative, char* path, size_t size) {
  int length = _snprintf(path, size, "%s\\%s", folder, relative);
  if (length < 0 || static_cast<size_t>(length) >= size) return false;
  for (char* p = path + strlen(folder); *p; ++p)
    if (*p == '/') *p = '\\';
  return true;
}

// Reads the size from the file's attributes without opening it, and joins the two 32-bit halves.
// On failure the caller's value stays as it was.
bool FileSize(const char* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  *size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return true;
}

// The entries of a GRF patch: copies of NEW's entries, or empty entries of the
// removed names (all a deletion needs).
bool WriteArchive(const WRITEREQUEST& request, const RELEASEITEM& item, const char* path, char* message,
                  size_t messageSize) {
  const CReleaseDiff& diff = *request.diff;
  const bool deletions = item.kind == ReleaseKind::ArchiveDeletions;
  GRFARCHIVE* source = diff.NewArchive();
  // Without an archive in NEW there is no version to follow, and the patch becomes 0x200.
  uint32_t version = PatchVersionOf(source ? GrfVersion(source) : 0x200);
  CStreamRef stream;
  // An empty archive is written first, because GrfOpenStream then opens this same stream as an
  // archive to add to.
  if (!CreateWriteStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()) || !GrfWriteEmpty(stream.get(), version))
    return Fail(message, messageSize, "%s cannot be written (error %u)", path, GetLastError());
  GRFARCHIVE* patch = nullptr;
  RESULT result = GRF_OK;
  uint32_t detail = 0;
  // Names the launcher's archive takes: at most 251 bytes, as it opens its own.
  if (!GrfOpenStream(stream.get(), deletions ? 0 : GRF_SHORTNAMES, &result, &detail, &patch))
    return Fail(message, messageSize, "%s cannot be made (%08X)", path, static_cast<unsigned>(result));
  // Gives up this reference early; kept, it would hold the file open beyond GrfClose, when the
  // path is opened again below.
  stream = CStreamRef();
  // One buffer as large as the largest member serves every copy. At least one byte is allocated,
  // so a null buffer can only mean that memory ran out.
  uint32_t largest = 0;
  for (size_t i = 0; i < item.count; ++i) {
    const GRFENTRY* e = diff.Entry(request.plan->Member(item, i)).entry;
    if (e->alignedSize > largest) largest = e->alignedSize;
  }
  CAllocPtr buffer(Allocate(largest ? largest : 1));
  bool ok = static_cast<bool>(buffer);
  for (size_t i = 0; ok && i < item.count; ++i) {
    const GRFENTRY* e = diff.Entry(request.plan->Member(item, i)).entry;
    ok = deletions ? GrfAddEntry(patch, e->name, nullptr, 0, 0, 0) : GrfCopyEntry(patch, nullptr, source, e, buffer.get(), largest);
  }
  ok = ok && GrfCommit(patch);
  // The result has to be fetched before GrfClose takes the archive away. Without a buffer no entry
  // was tried, so the archive has no error to tell and the cause is given here.
  result = buffer ? GrfResult(patch) : GRF_E_OUTOFMEMORY;
  GrfClose(&patch);
  if (!ok) return Fail(message, messageSize, "%s cannot be written (%08X)", path, static_cast<unsigned>(result));
  // Read back: it opens as the launcher opens a patch and holds every entry.
  if (!GrfOpenFile(path, GRF_READONLY, &result, &patch))
    return Fail(message, messageSize, "%s does not open once written (%08X)", path, static_cast<unsigned>(result));
  uint32_t count = GrfIndexCount(patch);
  GrfClose(&patch);
  // An archive that opens may still hold fewer entries than planned, so the counts must agree
  // exactly.
  if (count != item.count) return Fail(message, messageSize, "%s does not hold its %u entries once written", path,
                                       static_cast<unsigned>(item.count));
  return true;
}

// Passed through ZipForEach as its untyped context.
struct ZIPCOUNT {
  uint32_t entries;
};

// Counts an entry and asks for its content to be skipped, with no stream to write to; returning
// true keeps the walk going.
bool CountZipEntry(const char*, const FILETIME*, uint32_t, uint64_t, void* context, uint32_t* flags, CStream** out) {
  ++static_cast<ZIPCOUNT*>(context)->entries;
  *flags |= ARCHIVEENTRY_SKIP;
  *out = nullptr;
  return true;
}

bool WriteZip(const WRITEREQUEST& request, const RELEASEITEM& item, const char* path, char* message,
              size_t messageSize) {
  const bool deletions = item.kind == ReleaseKind::ZipDeletions;
  CStreamRef stream;
  if (!CreateWriteStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()))
    return Fail(message, messageSize, "%s cannot be written (error %u)", path, GetLastError());
  CZipWriter zip(stream.get());
  for (size_t i = 0; i < item.count; ++i) {
    const FILECHANGE& f = request.diff->File(request.plan->Member(item, i));
    bool added;
    if (f.folder) {
      added = zip.AddFolder(f.path, deletions ? nullptr : &f.modified);
    } else if (deletions) {
      added = zip.AddFile(f.path, nullptr, 0, nullptr);  // only its name is read
    } else {
      // The source is opened and released within this block, so a ZIP of many files holds just one
      // of them open at a time.
      char source[2 * MAX_PATH];
      CStreamRef file;
      if (!NewPath(request.newFolder, f.path, source, sizeof(source)) ||
          !OpenReadStream(source, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr, file.put()))
        return Fail(message, messageSize, "NEW's %s cannot be read (error %u)", f.path, GetLastError());
      added = zip.AddFile(f.path, file.get(), f.size, &f.modified);
    }
    if (!added) return Fail(message, messageSize, "%s cannot be written (%08X)", path, static_cast<unsigned>(zip.Result()));
  }
  // The central directory of a ZIP comes last, so the file cannot be read back before Finish has
  // succeeded.
  if (!zip.Finish()) return Fail(message, messageSize, "%s cannot be written (%08X)", path, static_cast<unsigned>(zip.Result()));
  // Read back with the launcher's own reader: the whole directory, every entry.
  ZIPCOUNT count = {};
  // Walks the stream that was just written, which is still open here.
  RESULT walked = ZipForEach(stream.get(), CountZipEntry, &count);
  if (Failed(walked) || count.entries != item.count)
    return Fail(message, messageSize, "%s does not read back as written (%08X)", path, static_cast<unsigned>(walked));
  return true;
}

}  // namespace

// Any version other than 0x300 gives 0x200, also one that is unknown here.
uint32_t PatchVersionOf(uint32_t archiveVersion) { return archiveVersion == 0x300 ? 0x300 : 0x200; }

bool WriteReleaseItem(const WRITEREQUEST& request, RELEASEITEM* item, char* message, size_t messageSize) {
  message[0] = 0;
  item->size = 0;
  // The size stays 0, and no folder is made.
  if (item->kind == ReleaseKind::FileDeletion) return true;
  char path[2 * MAX_PATH];
  if (!StagedPath(request.stagedFolder, item->name, path, sizeof(path)))
    return Fail(message, messageSize, "%s: the path is too long or its folder cannot be made", item->name);
  bool ok;
  switch (item->kind) {
    case ReleaseKind::ArchiveDeletions:
    case ReleaseKind::ArchivePatch:
      ok = WriteArchive(request, *item, path, message, messageSize);
      break;
    case ReleaseKind::ZipDeletions:
    case ReleaseKind::ZipFiles:
      ok = WriteZip(request, *item, path, message, messageSize);
      break;
    // Only PlainFile gets here, as FileDeletion has returned above; such an item has exactly one
    // member.
    default: {
      char source[2 * MAX_PATH];
      const FILECHANGE& f = request.diff->File(request.plan->Member(*item, 0));
      // TRUE makes CopyFileA fail when the target exists, so a file already staged is not
      // overwritten.
      ok = NewPath(request.newFolder, f.path, source, sizeof(source)) && CopyFileA(source, path, TRUE);
      if (!ok) Fail(message, messageSize, "NEW's %s cannot be copied (error %u)", f.path, GetLastError());
      break;
    }
  }
  if (!ok) return false;
  if (!FileSize(path, &item->size))
    return Fail(message, messageSize, "%s cannot be read back (error %u)", path, GetLastError());
  // The plan worked with estimates, so the real size is tested again: 0xFFFFFFFF passes, one byte
  // more fails.
  if (item->size > 0xFFFFFFFFull)
    return Fail(message, messageSize, "%s came out larger than the launcher downloads (4 GiB)", path);
  return true;
}
