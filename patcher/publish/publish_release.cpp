/*
 * Turns two game folders and the present patch list into a complete release, staged first and then
 * committed to the web folder. Run drives it, and its order matters: CheckFolders fills the
 * absolute paths and cleaned names that the later steps join, and ReadList finds the number from
 * which the plan, the new list and the manifest's state count. The list text and the manifest are
 * made in memory, so a dry run can stop there having tested both. Write then puts the results into
 * a staging folder, signs them if there is a key, and commits them. A step that fails leaves its
 * reason in problem_ and ends the run.
 */
#include "patcher/publish/publish_release.h"

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "patcher/patch_download.h"
#include "patcher/patch_list.h"
#include "patcher/patch_signature.h"
#include "patcher/publish/release_commit.h"
#include "patcher/publish/release_writer.h"
#include "patcher/repair/manifest_signature.h"
#include "patcher/repair/manifest_writer.h"
#include "patcher/signed_sums.h"
#include "patcher/web_folder_signing.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

// Makes a path absolute and drops its trailing separators, so that folders can be compared as text
// and joined with one backslash. A root such as "C:\" keeps its separator (the loop stops at
// length 3), because "C:" alone means the current folder of that drive.
bool FullFolder(const char* path, char* out, size_t size) {
  // When the buffer is too small the return value is the size needed, so a length of size or more
  // is a failure just as 0 is.
  DWORD length = GetFullPathNameA(path, static_cast<DWORD>(size), out, nullptr);
  if (length == 0 || length >= size) return false;
  while (length > 3 && (out[length - 1] == '\\' || out[length - 1] == '/')) out[--length] = 0;
  return true;
}

// INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would make a missing path
// look like a folder.
bool IsFolder(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Whether inner is outer or lies below it.
bool IsWithin(const char* inner, const char* outer) {
  // The character after the prefix must end a path step: "C:\web\a" is within "C:\web", but
  // "C:\website" is not. Case is ignored, as Windows does for file names.
  size_t length = strlen(outer);
  return _strnicmp(inner, outer, length) == 0 && (inner[length] == 0 || inner[length] == '\\');
}

// Builds a local path from a name in site form: "C:\web", "a/list.txt" and ".sha256" give
// "C:\web\a\list.txt.sha256". False when the result with its NUL does not fit.
bool Join(const char* folder, const char* name, const char* suffix, char* out, size_t size) {
  int length = _snprintf(out, size, "%s\\%s%s", folder, name, suffix);
  if (length < 0 || static_cast<size_t>(length) >= size) return false;
  for (char* p = out + strlen(folder); *p; ++p)
    if (*p == '/') *p = '\\';
  return true;
}

// A name below the web folder, "/" between its steps; false for one no URL carries.
bool SiteName(const char* name, char* out, size_t size) {
  // The length test makes the strcpy below fit. The name must pass the check for signed sums even
  // when nothing is signed, and it is tested after its backslashes have become "/".
  if (!name || strlen(name) >= size) return false;
  strcpy(out, name);
  for (char* p = out; *p; ++p)
    if (*p == '\\') *p = '/';
  return IsSignedSumName(out, strlen(out));
}

// A size of 0 leaves an empty file without calling WriteExact. The flush is part of the result, so
// a write that fails only then is still reported.
bool WriteFileBytes(const char* path, const void* bytes, size_t size) {
  CStreamRef stream;
  if (!CreateWriteStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) return false;
  return (size == 0 || stream->WriteExact(bytes, size)) && stream->Flush();
}

// Creates the folder a file is to lie in, since list and manifest names may contain folder steps:
// for "C:\s\a\list.txt" that is "C:\s\a". A path without a backslash has no parent to make and
// fails.
bool MakeParent(const char* path) {
  char parent[MAX_PATH];
  _snprintf(parent, sizeof(parent), "%s", path);
  parent[sizeof(parent) - 1] = 0;
  char* slash = strrchr(parent, '\\');
  if (!slash) return false;
  *slash = 0;
  return IsFolder(parent) || CreateFolderPath(parent);
}

}  // namespace

// The return value is always false, so a step can report and leave in one statement. Arguments
// must not point into problem_, which is overwritten while they are read; callers pass their own
// message buffers.
bool CPublishRelease::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  _vsnprintf(problem_, sizeof(problem_), format, args);
  va_end(args);
  // _vsnprintf writes no NUL when the text is cut, so the last byte is set by hand.
  problem_[sizeof(problem_) - 1] = 0;
  return false;
}

bool CPublishRelease::CheckFolders(const PUBLISHREQUEST& request) {
  if (!FullFolder(request.oldFolder, oldFolder_, sizeof(oldFolder_)) || !IsFolder(oldFolder_))
    return Fail("OLD: %s is not a folder", request.oldFolder);
  if (!FullFolder(request.newFolder, newFolder_, sizeof(newFolder_)) || !IsFolder(newFolder_))
    return Fail("NEW: %s is not a folder", request.newFolder);
  if (!FullFolder(request.webFolder, webFolder_, sizeof(webFolder_)))
    return Fail("WEBDIR: %s cannot be used", request.webFolder);
  // A web folder that does not exist yet is accepted; only something else of that name is refused.
  if (Exists(webFolder_) && !IsFolder(webFolder_)) return Fail("WEBDIR: %s is not a folder", webFolder_);
  // nothing_ lets the caller tell this outcome from an error, although both return false.
  if (_stricmp(oldFolder_, newFolder_) == 0) {
    nothing_ = true;
    return Fail("nothing to publish: OLD and NEW are the same folder (%s)", newFolder_);
  }
  for (const char* folder : {oldFolder_, newFolder_}) {
    if (IsWithin(webFolder_, folder) || IsWithin(folder, webFolder_))
      return Fail("WEBDIR %s and the game folder %s lie inside one another", webFolder_, folder);
  }
  if (!SiteName(request.listName, listName_, sizeof(listName_)))
    return Fail("%s: not a name below the web folder that a URL carries as it is", request.listName);
  // The manifest may not share the list's name: both are written into the same staging folder, and
  // one would replace the other. Case is ignored because Windows would treat "List.txt" and
  // "list.txt" as one file.
  if (!SiteName(request.manifestName, manifestName_, sizeof(manifestName_)) || _stricmp(manifestName_, listName_) == 0)
    return Fail("%s: not a name below the web folder for the manifest", request.manifestName);
  if (request.listVersion != 0 && request.listVersion != 1)
    return Fail("WebListVer %d: the launcher reads lists of version 0 or 1", request.listVersion);
  return true;
}

bool CPublishRelease::ReadList(const PUBLISHREQUEST& request) {
  char path[MAX_PATH];
  if (!Join(webFolder_, listName_, "", path, sizeof(path))) return Fail("%s: the path is too long", listName_);
  // Starts with an empty text, so a site without a list goes through the later steps like any
  // other, and the numbering of a new object begins at 1.
  list_.reset(Allocate(1));
  if (!list_) return Fail("out of memory");
  list_.as<char>()[0] = 0;
  listLength_ = 0;
  if (!Exists(path)) return true;  // a new site
  CStreamRef stream;
  uint64_t size = 0;
  if (IsFolder(path) || !OpenReadStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()) || !stream->GetSize(&size))
    return Fail("%s cannot be read (error %lu)", path, GetLastError());
  // Tested before the allocation, so size + 1 cannot overflow and a huge file is not read.
  if (size > kMaxPatchListBytes) return Fail("%s is larger than a launcher reads (4 MiB)", path);
  list_.reset(Allocate(static_cast<size_t>(size) + 1));
  // Parsing changes the text it is given. It works on this copy, and list_ keeps the exact bytes
  // that MakeListText puts at the head of the new list.
  CAllocPtr copy(Allocate(static_cast<size_t>(size) + 1));
  if (!list_ || !copy) return Fail("out of memory");
  if (size && !stream->ReadAtExact(0, list_.get(), static_cast<size_t>(size)))
    return Fail("%s cannot be read (error %lu)", path, GetLastError());
  listLength_ = static_cast<size_t>(size);
  list_.as<char>()[listLength_] = 0;
  memcpy(copy.get(), list_.get(), listLength_ + 1);
  CPatchList entries(PatchListStep(copy.as<char>(), listLength_));
  uint32_t line = 0;
  PatchListResult parsed = ParsePatchListText(copy.as<char>(), listLength_, request.listVersion, &entries, &line);
  if (parsed == PatchListResult::NoMemory) return Fail("out of memory reading %s", path);
  if (parsed != PatchListResult::Ok)
    return Fail("%s is damaged: line %u is not a patch list line (WebListVer %d)", path, line, request.listVersion);
  entriesBefore_ = entries.Count();
  // New entries follow the highest number, not the count of lines: a list with 1, 2 and 7
  // continues at 8, and the gap stays.
  uint32_t highest = 0;
  for (size_t i = 0; i < entries.Count(); ++i)
    if (entries[i].index > highest) highest = entries[i].index;
  // One more would wrap round to 0.
  if (highest == UINT32_MAX) return Fail("%s has used the last number, 4294967295", path);
  firstIndex_ = highest + 1;
  return true;
}

// A signed site whose list changes without new sums would be refused by every
// launcher with the key; the same for the manifest and its signature.
bool CPublishRelease::CheckSignedSite(const PUBLISHREQUEST& request) {
  // With a key, new sums and signatures are made for this release, so old ones do no harm. Without
  // one, either file beside the list is enough to treat the site as signed.
  if (request.key) return true;
  for (const char* suffix : {kSignedSumsSuffix, kSignatureSuffix}) {
    char path[MAX_PATH];
    if (Join(webFolder_, listName_, suffix, path, sizeof(path)) && Exists(path))
      return Fail("%s exists: the site is signed, so the release needs --key (launchers with PatchSignatureKey would refuse "
                  "an unsigned list)", path);
  }
  char path[MAX_PATH];
  if (Join(webFolder_, manifestName_, kManifestSignatureSuffix, path, sizeof(path)) && Exists(path))
    return Fail("%s exists: the manifest is signed, so the release needs --key", path);
  return true;
}

// Call it after the diff and the plan are made: the archive's name comes from diff_, and an empty
// name means that no archive is listed.
bool CPublishRelease::BuildManifest(const PUBLISHREQUEST& request) {
  const char* archives[1] = {diff_.Archive()};
  MANIFESTOPTIONS options = {};
  options.archives = archives;
  options.archiveCount = diff_.Archive()[0] ? 1 : 0;
  options.states = request.states;
  options.stateCount = request.stateCount;
  char message[512];
  if (!BuildFolderManifest(newFolder_, options, &manifest_, message, sizeof(message)))
    return Fail("the repair manifest of NEW: %s", message);
  // A repaired installation is this release: its state file gets the release's number.
  uint32_t last = firstIndex_ + static_cast<uint32_t>(plan_.ItemCount()) - 1;
  // last counts one number per item: first number 8 and three items give 10. Run turns an empty
  // plan away earlier, as it would give the number before the release.
  if (request.stateFile && request.stateFile[0] && !manifest_.SetState(request.stateFile, last))
    return Fail("out of memory");
  return true;
}

bool CPublishRelease::MakeListText(const PUBLISHREQUEST& request) {
  const char* text = list_.as<char>();
  // The new lines end as the old ones do: one "\r\n" anywhere in the text selects it, otherwise
  // "\n" is used, also for an empty list.
  const char* eol = strstr(text, "\r\n") ? "\r\n" : "\n";
  // If the last old line has no line end, one is added first; otherwise the first new number would
  // run into the last old name.
  bool open = listLength_ && text[listLength_ - 1] != '\n' && text[listLength_ - 1] != '\r';
  // Beside its name a line needs at most 20 bytes: ten digits, a space, " delete" (7) and a line
  // end of two. The 24 covers that; the 2 is for closing an open last line and the 1 for the NUL.
  size_t room = listLength_ + 2 + plan_.ItemCount() * (kPatchNameSize + 24) + 1;
  newList_.reset(Allocate(room));
  if (!newList_) return Fail("out of memory");
  char* out = newList_.as<char>();
  memcpy(out, text, listLength_);
  size_t length = listLength_;
  if (open) length += static_cast<size_t>(_snprintf(out + length, room - length, "%s", eol));
  for (size_t i = 0; i < plan_.ItemCount(); ++i) {
    const RELEASEITEM& item = plan_.Item(i);
    int written = _snprintf(out + length, room - length, "%u %s%s%s", item.index, item.name,
                            (item.flags & PATCHFLAG_DELETE) ? " delete" : "", eol);
    // Tested before the cast, which would turn a negative result into a huge length.
    if (written < 0) return Fail("out of memory");
    length += static_cast<size_t>(written);
  }
  out[length] = 0;
  newListLength_ = length;
  listSize_ = length;
  if (length > kMaxPatchListBytes) return Fail("the list would be larger than a launcher reads (4 MiB)");
  // The list as the launcher will read it: every old entry, then exactly the new ones.
  CAllocPtr copy(Duplicate(out, length + 1));
  if (!copy) return Fail("out of memory");
  CPatchList entries(PatchListStep(copy.as<char>(), length));
  uint32_t line = 0;
  if (ParsePatchListText(copy.as<char>(), length, request.listVersion, &entries, &line) != PatchListResult::Ok ||
      entries.Count() != entriesBefore_ + plan_.ItemCount())
    return Fail("the new list does not read back (line %u)", line);
  for (size_t i = 0; i < plan_.ItemCount(); ++i) {
    // The new entries lie behind the old ones: with 7 before, new item 0 is entry 7. Number, flags
    // and name must all match, since a name that parsed differently would send launchers to
    // another file.
    const PATCHLISTITEM& got = entries[entriesBefore_ + i];
    const RELEASEITEM& item = plan_.Item(i);
    if (got.index != item.index || got.flags != item.flags || strcmp(got.name, item.name) != 0)
      return Fail("the list cannot hold the entry %s", item.name);
  }
  return true;
}

// Fills the staging folder; the web folder is only passed on for signing. The order counts: the
// patch files, the list and the manifest must be complete before the sums and signatures are made
// from them.
bool CPublishRelease::WriteStaged(const PUBLISHREQUEST& request, const char* staged) {
  char message[1024];
  WRITEREQUEST write = {&diff_, &plan_, newFolder_, staged};
  for (size_t i = 0; i < plan_.ItemCount(); ++i)
    if (!WriteReleaseItem(write, &plan_.Item(i), message, sizeof(message))) return Fail("%s", message);
  char path[MAX_PATH];
  if (!Join(staged, listName_, "", path, sizeof(path)) || !MakeParent(path) ||
      !WriteFileBytes(path, newList_.get(), newListLength_))
    return Fail("%s cannot be written (error %lu)", path, GetLastError());
  char manifest[MAX_PATH], signature[MAX_PATH];
  if (!Join(staged, manifestName_, "", manifest, sizeof(manifest)) ||
      !Join(staged, manifestName_, kManifestSignatureSuffix, signature, sizeof(signature)) || !MakeParent(manifest))
    return Fail("%s: the path is too long", manifestName_);
  {
    // This block releases the stream, and with it the file, before SignManifestFile opens the
    // manifest by its path.
    CStreamRef stream;
    if (!CreateWriteStream(manifest, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()) ||
        !WriteRepairManifest(manifest_, stream.get()))
      return Fail("%s cannot be written (error %lu)", manifest, GetLastError());
  }
  if (request.key) {
    WEBSIGNRESULT sign;
    // Both folders are given because the sums cover every file the list names: the new ones are in
    // staging, those of earlier releases in the web folder.
    if (!SignStagedWebFolder(staged, webFolder_, listName_, request.listVersion, *request.key, &sign))
      return Fail("signing the list: %s", sign.problem);
    if (!SignManifestFile(manifest, signature, *request.key)) return Fail("%s cannot be signed (error %lu)", manifest, GetLastError());
    // Set once both signatures are made, but the commit can still fail, so it tells of a published
    // release only when Run returned true.
    signed_ = true;
    signedFiles_ = sign.files;
  }
  return true;
}

bool CPublishRelease::Write(const PUBLISHREQUEST& request) {
  CStagedRelease staged;
  char message[1024];
  if (!staged.Begin(webFolder_, message, sizeof(message))) return Fail("%s", message);
  if (!WriteStaged(request, staged.Folder())) return false;
  bool files = false;
  // Deletions of plain files have no patch file. A release made only of them has no folder to move
  // in, so the folder is then not added.
  for (size_t i = 0; i < plan_.ItemCount(); ++i) files = files || plan_.Item(i).kind != ReleaseKind::FileDeletion;
  char sums[MAX_PATH], signature[MAX_PATH], manifestSignature[MAX_PATH];
  _snprintf(sums, sizeof(sums), "%s%s", listName_, kSignedSumsSuffix);
  _snprintf(signature, sizeof(signature), "%s%s", listName_, kSignatureSuffix);
  _snprintf(manifestSignature, sizeof(manifestSignature), "%s%s", manifestName_, kManifestSignatureSuffix);
  // The new files first; the list, which names them, last.
  bool added = (!files || staged.Add(plan_.Folder(), true)) && staged.Add(manifestName_, false) &&
               (!request.key || staged.Add(manifestSignature, false)) && (!request.key || staged.Add(sums, false)) &&
               (!request.key || staged.Add(signature, false)) && staged.Add(listName_, false);
  if (!added) return Fail("out of memory");
  if (!staged.Commit(message, sizeof(message))) return Fail("%s; the web folder is as it was", message);
  return true;
}

// Each comparison adds 1 or 0: five items of which two are FileDeletion give 3.
size_t CPublishRelease::PatchFiles() const {
  size_t files = 0;
  for (size_t i = 0; i < plan_.ItemCount(); ++i) files += plan_.Item(i).kind != ReleaseKind::FileDeletion;
  return files;
}

bool CPublishRelease::Run(const PUBLISHREQUEST& request) {
  problem_[0] = 0;
  nothing_ = signed_ = planned_ = false;
  if (!CheckFolders(request) || !ReadList(request) || !CheckSignedSite(request)) return false;
  char message[1024];
  DIFFREQUEST compare = {oldFolder_, newFolder_, request.archive, request.states, request.stateCount};
  if (!diff_.Compare(compare, message, sizeof(message))) return Fail("%s", message);
  if (diff_.IsEmpty()) {
    nothing_ = true;
    return Fail("nothing to publish: NEW holds the same files and archive entries as OLD");
  }
  PLANREQUEST plan = {&diff_, request.listVersion, firstIndex_, request.partLimit ? request.partLimit : kPublishPartLimit};
  if (!plan_.Make(plan, message, sizeof(message))) return Fail("%s", message);
  // The folders do differ here, but the plan came out empty, so this too counts as nothing to
  // publish and not as an error.
  if (plan_.ItemCount() == 0) {
    nothing_ = true;
    return Fail("nothing to publish: only removals changed, and a list of WebListVer 0 has no \"delete\" to name them");
  }
  char folder[MAX_PATH];
  // The release's folder must be new, or files left there by something else would get in the way
  // of the move. The number in the message is the first one this release would use.
  if (Join(webFolder_, plan_.Folder(), "", folder, sizeof(folder)) && Exists(folder))
    return Fail("%s exists, but the list names nothing from %u on: move it away first", folder, firstIndex_);
  // Both run before the dry-run exit, so a dry run also reports a list that grows too large or
  // does not read back, and a manifest that cannot be built.
  if (!MakeListText(request) || !BuildManifest(request)) return false;
  planned_ = true;
  if (request.dryRun) return true;
  return Write(request);
}
