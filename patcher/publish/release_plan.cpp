/*
 * Turns a diff of two versions into the ordered, numbered entries of a patch list. Make clears the
 * plan, derives the release folder's name and the archive's stem, and calls Route, which sorts the
 * changes into groups; AddGroup cuts the GRF and ZIP groups into parts, while single files get an
 * item each. Items reach the diff through one shared array of members, in which each owns a run of
 * consecutive indices, so an item's members are appended right before the item itself. Numbers are
 * given last, once the count of items is known to fit.
 */
#include "patcher/publish/release_plan.h"

#include <stdio.h>
#include <string.h>

#include "patcher/handlers/archive_path.h"
#include "patcher/handlers/copy_handler.h"
#include "patcher/handlers/handler_set.h"
#include "patcher/handlers/zip_writer.h"
#include "patcher/signed_sums.h"

namespace {

// A patch file the launcher's transfer takes: its size counts in 32 bits.
constexpr uint64_t kMaxPatchFile = 0xFFFFFFFFull;
// What a GRF patch needs besides its entries' bytes: the header and the table's end.
constexpr uint64_t kArchiveSlack = 4096;
// A table record: the name's terminator, sizes, flags and offset.
constexpr uint64_t kTableRecord = 22;

// Returns false so that a caller can report and leave in one statement. _snprintf leaves out the
// terminator when the text fills the buffer, so the last byte is set by hand; size must not be 0.
bool Fail(char* message, size_t size, const char* format, const char* a, const char* b = "") {
  _snprintf(message, size, format, a, b);
  message[size - 1] = 0;
  return false;
}

// Control characters below 0x20 fail as well; an empty text passes.
bool IsAscii(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80 || static_cast<unsigned char>(*text) < 0x20) return false;
  return true;
}

// The copy handler takes the name: no other handler claims its extension.
bool IsCopied(const CHandlerSet& handlers, const char* name) {
  IVornHan* handler = handlers.HandlerOf(name);
  return handler && handler->IsType(HANID_COPY);
}

// A name for the release's files made of the archive's: its stem when that is plain.
void ArchiveStem(const char* archive, char* stem, size_t size) {
  const char* base = strrchr(archive, '/');
  base = base ? base + 1 : archive;
  // The stem ends at the first dot: "data.v2.grf" gives "data", and a name that starts with a dot
  // has length 0 and falls back to "grf".
  size_t length = strcspn(base, ".");
  // With the 32 bytes of stem_ a stem has at most 23 characters. The subtraction is unsigned, so
  // size must be above 8.
  bool plain = length > 0 && length < size - 8;
  for (size_t i = 0; plain && i < length; ++i) {
    char c = base[i];
    plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  }
  if (!plain) {
    _snprintf(stem, size, "grf");
    stem[size - 1] = 0;
    return;
  }
  memcpy(stem, base, length);
  stem[length] = 0;
}

}  // namespace

bool ListHoldsEntry(const char* name, uint32_t flags, int32_t listVersion) {
  // The 32 spare bytes hold the number, " delete" and the terminator, so a name somewhat too long
  // for the list still reaches the parser uncut; one that overflows even this buffer is refused
  // below.
  char line[kPatchNameSize + 32];
  int length = _snprintf(line, sizeof(line), "1 %s%s", name, (flags & PATCHFLAG_DELETE) ? " delete" : "");
  if (length < 0 || static_cast<size_t>(length) >= sizeof(line)) return false;
  CPatchList list(1);
  uint32_t errorLine = 0;
  if (ParsePatchListText(line, static_cast<size_t>(length), listVersion, &list, &errorLine) != PatchListResult::Ok ||
      list.Count() != 1)
    return false;
  // The round trip must give back the same name and flags. A name the parser shortens or splits
  // may parse without an error, and only this comparison catches it.
  return strcmp(list[0].name, name) == 0 && list[0].flags == flags && IsSignedSumName(name, strlen(name));
}

// Leaves index and size at 0: Make sets the index once the whole plan stands, and WriteReleaseItem
// sets the size.
bool CReleasePlan::AddItem(ReleaseKind kind, const char* name, uint32_t flags, size_t first, size_t count,
                           uint64_t bytes) {
  RELEASEITEM item = {};
  item.kind = kind;
  _snprintf(item.name, sizeof(item.name), "%s", name);
  item.name[sizeof(item.name) - 1] = 0;
  item.flags = flags;
  item.first = first;
  item.count = count;
  item.bytes = bytes;
  return items_.Append(item);
}

// Estimates what a member adds to its patch file, to decide where a part ends. An archive entry
// with a name of 20 bytes and an alignedSize of 1000 costs 20 + 22 + 1000 = 1042 in a patch, but
// 42 in a deletion, which carries no content.
uint64_t CReleasePlan::MemberCost(ReleaseKind kind, size_t member, const PLANREQUEST& request) const {
  if (kind == ReleaseKind::ArchivePatch || kind == ReleaseKind::ArchiveDeletions) {
    const GRFENTRY* e = request.diff->Entry(member).entry;
    return e->nameLength + kTableRecord + (kind == ReleaseKind::ArchivePatch ? e->alignedSize : 0);
  }
  const FILECHANGE& f = request.diff->File(member);
  // UTF-8 takes at most three bytes for a byte of the code page; both headers name it.
  uint64_t names = 2 * (3 * strlen(f.path) + 1);
  // For a path of 10 bytes, names is 2 * (3 * 10 + 1) = 62; folders and deletions add nothing for
  // content.
  return kZipEntryOverhead + names + (kind == ReleaseKind::ZipFiles && !f.folder ? f.size : 0);
}

// One group of members in as many parts as the limits need: the part limit in bytes,
// and the entries a ZIP can count.
bool CReleasePlan::AddGroup(ReleaseKind kind, const CManifestArray<size_t>& members, const PLANREQUEST& request,
                            char* message, size_t messageSize) {
  if (members.Count() == 0) return true;
  const bool zip = kind == ReleaseKind::ZipDeletions || kind == ReleaseKind::ZipFiles;
  // In the folder "r7" with the stem "data", the four kinds give "r7/data-delete.gpf",
  // "r7/data.gpf", "r7/delete.zip" and "r7/files.zip".
  const char* base = kind == ReleaseKind::ArchiveDeletions ? "-delete"
                     : kind == ReleaseKind::ArchivePatch   ? ""
                     : kind == ReleaseKind::ZipDeletions   ? "delete"
                                                           : "files";
  const char* stem = zip ? "" : stem_;
  const char* extension = zip ? ".zip" : ".gpf";
  const uint32_t flags = (kind == ReleaseKind::ArchiveDeletions || kind == ReleaseKind::ZipDeletions) ? PATCHFLAG_DELETE : 0;
  size_t part = 0;
  size_t start = 0;
  while (start < members.Count()) {
    uint64_t planned = 0, bytes = 0;
    size_t end = start;
    while (end < members.Count()) {
      uint64_t cost = MemberCost(kind, members[end], request);
      // The first member of a part is taken whatever it costs, so an oversized one gets a part of
      // its own and the outer loop still moves on. With a limit of 100, costs of 60, 50 and 150
      // make three parts.
      if (end > start && (planned + cost > request.partLimit || (zip && end - start >= kZipMaxEntries))) break;
      planned += cost;
      // planned decides the cut, while bytes sums the real sizes reported in the item; for
      // deletions it stays 0.
      if (kind == ReleaseKind::ArchivePatch) bytes += request.diff->Entry(members[end]).entry->realSize;
      if (kind == ReleaseKind::ZipFiles && !request.diff->File(members[end]).folder)
        bytes += request.diff->File(members[end]).size;
      ++end;
    }
    char name[kPatchNameSize];
    char number[16] = "";
    // The first part goes without a number, so a second one is "r7/data-2.gpf".
    if (++part > 1) _snprintf(number, sizeof(number), "-%u", static_cast<unsigned>(part));
    _snprintf(name, sizeof(name), "%s/%s%s%s%s", folder_, stem, base, number, extension);
    name[sizeof(name) - 1] = 0;
    if (!ListHoldsEntry(name, flags, request.listVersion))
      return Fail(message, messageSize, "the list cannot hold the entry %s", name);
    // Taken before the members are appended: Member() reads from first onwards, so nothing else
    // may be appended until the item is made.
    size_t first = members_.Count();
    for (size_t i = start; i < end; ++i)
      if (!members_.Append(members[i])) return Fail(message, messageSize, "out of memory planning %s", name);
    if (!AddItem(kind, name, flags, first, end - start, bytes))
      return Fail(message, messageSize, "out of memory planning %s", name);
    start = end;
  }
  return true;
}

// Collects indices by group first and makes the items afterwards, because the diff's order mixes
// the kinds while the list needs each group together and deletions ahead of new content.
bool CReleasePlan::Route(const PLANREQUEST& request, char* message, size_t messageSize) {
  const CReleaseDiff& diff = *request.diff;
  CHandlerSet handlers;
  if (!handlers.get()) return Fail(message, messageSize, "out of memory%s", "");
  const bool flags = request.listVersion == 1;
  CManifestArray<size_t> archiveDeletions, archivePatch, fileDeletions, zipDeletions, zipFiles, plainFiles;
  // True means that an append failed. The failures are gathered here and reported once, after both
  // loops.
  bool memory = false;
  for (size_t i = 0; i < diff.EntryCount(); ++i) {
    const ENTRYCHANGE& e = diff.Entry(i);
    // Removed entries skip the length and size checks below: a deletion carries only the name, and
    // WriteArchive opens its patch without the short-name flag.
    if (e.change == Change::Removed) {
      if (!flags) ++notDeletedEntries_;
      else memory |= !archiveDeletions.Append(i);
      continue;
    }
    if (e.entry->nameLength > GRF_SHORTNAME_MAX)
      return Fail(message, messageSize, "%s: the name of an entry of %s is longer than the launcher's archive takes (251 bytes)",
                  e.entry->name, diff.Archive());
    if (e.entry->alignedSize > kMaxPatchFile - kArchiveSlack)
      return Fail(message, messageSize, "%s: an entry of %s is larger than a patch file can be (4 GiB)", e.entry->name,
                  diff.Archive());
    memory |= !archivePatch.Append(i);
  }
  // Wider than an item's name, so that a path too long for the list is noticed by its length
  // instead of being cut to one that seems to fit.
  char name[kPatchNameSize + MAX_PATH];
  for (size_t i = 0; i < diff.FileCount(); ++i) {
    const FILECHANGE& f = diff.File(i);
    const bool top = strchr(f.path, '/') == nullptr;
    const bool copied = top && !f.folder && IsAscii(f.path) && IsPlainFileName(f.path) && IsCopied(handlers, f.path);
    if (f.change == Change::Removed) {
      if (!flags) {
        ++notDeleted_;
      } else if (copied && ListHoldsEntry(f.path, PATCHFLAG_DELETE, request.listVersion)) {
        memory |= !fileDeletions.Append(i);
      } else if (IsSafeArchivePath(f.path)) {
        memory |= !zipDeletions.Append(i);
      } else {
        ++notDeleted_;  // no path a patch can name: it stays
      }
      continue;
    }
    // A removed file with such a path is merely counted, but here players would miss content of
    // NEW, so the whole plan fails.
    if (!IsSafeArchivePath(f.path))
      return Fail(message, messageSize, "%s: a name no patch can carry (the ZIP handler refuses it)", f.path);
    // Checked before the choice between ZIP and plain copy, so the limit also holds for files that
    // go as they are.
    if (!f.folder && f.size > kMaxPatchFile - kZipEntryOverhead - kZipEndSize - 2 * (3 * strlen(f.path) + 1))
      return Fail(message, messageSize, "%s is larger than a patch file can be (4 GiB)", f.path);
    _snprintf(name, sizeof(name), "%s/%s", folder_, f.path);
    name[sizeof(name) - 1] = 0;
    // The folder's prefix counts towards the length here, so a file may need the ZIP although a
    // "delete" entry could hold its bare name.
    if (copied && strlen(name) < kPatchNameSize && ListHoldsEntry(name, 0, request.listVersion))
      memory |= !plainFiles.Append(i);
    else
      memory |= !zipFiles.Append(i);
  }
  if (memory) return Fail(message, messageSize, "out of memory%s", "");
  if (!AddGroup(ReleaseKind::ArchiveDeletions, archiveDeletions, request, message, messageSize) ||
      !AddGroup(ReleaseKind::ArchivePatch, archivePatch, request, message, messageSize))
    return false;
  // A deletion is listed under its bare name, since it names a file in the player's folder and not
  // one of the release.
  for (size_t i = 0; i < fileDeletions.Count(); ++i) {
    size_t first = members_.Count();
    if (!members_.Append(fileDeletions[i]) ||
        !AddItem(ReleaseKind::FileDeletion, diff.File(fileDeletions[i]).path, PATCHFLAG_DELETE, first, 1, 0))
      return Fail(message, messageSize, "out of memory%s", "");
  }
  if (!AddGroup(ReleaseKind::ZipDeletions, zipDeletions, request, message, messageSize) ||
      !AddGroup(ReleaseKind::ZipFiles, zipFiles, request, message, messageSize))
    return false;
  for (size_t i = 0; i < plainFiles.Count(); ++i) {
    const FILECHANGE& f = diff.File(plainFiles[i]);
    _snprintf(name, sizeof(name), "%s/%s", folder_, f.path);
    name[sizeof(name) - 1] = 0;
    size_t first = members_.Count();
    if (!members_.Append(plainFiles[i]) || !AddItem(ReleaseKind::PlainFile, name, 0, first, 1, f.size))
      return Fail(message, messageSize, "out of memory%s", "");
  }
  return true;
}

// Can be called again, as it drops the earlier plan first. After a failure the items made so far
// remain without numbers, so the plan must not be used.
bool CReleasePlan::Make(const PLANREQUEST& request, char* message, size_t messageSize) {
  message[0] = 0;
  items_.Reset();
  members_.Reset();
  notDeleted_ = notDeletedEntries_ = 0;
  _snprintf(folder_, sizeof(folder_), "r%u", request.firstIndex);
  folder_[sizeof(folder_) - 1] = 0;
  ArchiveStem(request.diff->Archive(), stem_, sizeof(stem_));
  if (!Route(request, message, messageSize)) return false;
  // The 1ull widens the sum to 64 bits: a firstIndex of 0 allows 4294967296 items without
  // wrapping, and a firstIndex of 4294967295 still allows one.
  if (items_.Count() > UINT32_MAX - request.firstIndex + 1ull)
    return Fail(message, messageSize, "the list's numbers would pass 4294967295%s", "");
  for (size_t i = 0; i < items_.Count(); ++i) items_[i].index = request.firstIndex + static_cast<uint32_t>(i);
  return true;
}
