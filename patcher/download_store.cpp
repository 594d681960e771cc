/*
 * Keeps interrupted and finished downloads on disk so that a later run can take them up again. An
 * item is a part file with the bytes and a small text sidecar with the URL, validator, sizes and
 * CRC, both named after a hash of the URL. Saving flushes the bytes before it replaces the
 * sidecar, so the sidecar does not run ahead of the data. Loading trusts neither file until the
 * sidecar's check, the URL and the CRC of the part agree; an item that fails is deleted. Removing
 * and pruning also drop the folder once it is empty.
 */
#include "patcher/download_store.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/allocator.h"
#include "support/crc32.h"
#include "support/text.h"

namespace {

// Must be the sidecar's first line. Changing it makes ParseSidecar reject existing sidecars, and
// LoadDownloadItem then deletes their items.
constexpr char kMagicLine[] = "TOVANEL-PART 1";
constexpr size_t kSidecarMax = 4096;  // a sidecar is at most this long
// Both the read buffer's size and the distance between two polls of the cancel event.
constexpr DWORD kCheckPiece = 1u << 20;

// The result names the files on disk, so a change here would leave stored items unreachable under
// their old names.
uint64_t Fnv1a64(const char* url) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p) {
    hash ^= *p;
    hash *= 1099511628211ull;
  }
  return hash;
}

// A plain file of the same name does not count as the store.
bool StoreExists() {
  DWORD attributes = GetFileAttributesA(kDownloadStoreFolder);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveStoreWhenEmpty() { RemoveDirectoryA(kDownloadStoreFolder); }  // fails unless empty

// The sidecar's text of item without its check line.
int FormatItem(const DOWNLOADITEM& item, char* text, size_t size) {
  return _snprintf(text, size, "%s\nurl=%s\nvalidator=%s\nlength=%u\nhave=%u\ncrc=%08X\ncomplete=%d\n",
                   kMagicLine, item.url, item.validator, item.length, item.have, item.crc,
                   item.complete ? 1 : 0);
}

// The value of "key=" on its own line of text, copied into value; false when missing.
bool FindValue(const char* text, const char* key, char* value, size_t size) {
  size_t keyLength = strlen(key);
  for (const char* line = text; *line;) {
    const char* end = strchr(line, '\n');
    size_t length = end ? static_cast<size_t>(end - line) : strlen(line);
    // The length test keeps line[keyLength] inside this line. For "have=512" the key takes 4 of 8
    // characters, which leaves a value of 3.
    if (length > keyLength && strncmp(line, key, keyLength) == 0 && line[keyLength] == '=') {
      size_t valueLength = length - keyLength - 1;
      // A value that does not fit is refused, not cut short, since a truncated URL or validator
      // would be a different one.
      if (valueLength >= size) return false;
      memcpy(value, line + keyLength + 1, valueLength);
      value[valueLength] = 0;
      return true;
    }
    if (!end) break;
    line = end + 1;
  }
  return false;
}

bool ReadNumber(const char* text, const char* key, int base, uint32_t* out) {
  // At most 15 characters fit, so strtoull cannot overflow 64 bits in base 10 or 16; the range
  // test below then narrows the number to 32 bits.
  char value[16];
  if (!FindValue(text, key, value, sizeof(value)) || !value[0]) return false;
  char* end = nullptr;
  unsigned long long number = strtoull(value, &end, base);
  if (*end || number > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(number);
  return true;
}

// Parses a sidecar; false when it is not one this program wrote or its check fails.
bool ParseSidecar(char* text, DOWNLOADITEM* item) {
  char* check = strstr(text, "check=");
  if (!check || (check != text && check[-1] != '\n')) return false;
  uint32_t expected = 0;
  if (!ReadNumber(check, "check", 16, &expected)) return false;
  // The CRC covers all bytes before the check line, as SaveDownloadItem computed it. The line is
  // cut off afterwards, so the fields are searched only in checked text.
  if (Crc32(text, static_cast<size_t>(check - text)) != expected) return false;
  *check = 0;
  if (strncmp(text, kMagicLine, sizeof(kMagicLine) - 1) != 0 || text[sizeof(kMagicLine) - 1] != '\n')
    return false;
  uint32_t complete = 0;
  // Evaluation stops at the first bad field and can leave item half filled; LoadDownloadItem
  // clears it in that case.
  return FindValue(text, "url", item->url, sizeof(item->url)) &&
         FindValue(text, "validator", item->validator, sizeof(item->validator)) &&
         ReadNumber(text, "length", 10, &item->length) && ReadNumber(text, "have", 10, &item->have) &&
         ReadNumber(text, "crc", 16, &item->crc) && ReadNumber(text, "complete", 10, &complete) &&
         complete <= 1 && (item->complete = complete == 1, true);
}

bool ReadSidecar(const char* path, DOWNLOADITEM* item) {
  CHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  char text[kSidecarMax + 1];
  DWORD read = 0;
  // The buffer has one byte more than is read, for the NUL. A read of the full 4096 bytes means
  // the file may go on, so it is refused.
  if (!ReadFile(file.get(), text, kSidecarMax, &read, nullptr) || read == kSidecarMax) return false;
  text[read] = 0;
  return ParseSidecar(text, item);
}

enum class PARTCHECK { Matches, Differs, Cancelled };

// Whether the first have bytes of part have the CRC crc. A part of gigabytes takes
// seconds to read: the cancel event is polled between pieces.
PARTCHECK CheckPart(HANDLE part, uint32_t have, uint32_t crc, HANDLE cancelEvent) {
  CAllocPtr buffer(Allocate(kCheckPiece));
  if (!buffer) return PARTCHECK::Differs;
  uint32_t sum = 0;
  for (uint32_t offset = 0; offset < have;) {
    if (cancelEvent && WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0) return PARTCHECK::Cancelled;
    // The last piece is shorter: with have at 2,500,000 the reads are 1,048,576, 1,048,576 and
    // 402,848 bytes.
    DWORD wanted = have - offset < kCheckPiece ? have - offset : kCheckPiece;
    // The offset is passed with each read, so the result does not depend on where the handle's
    // file pointer stands.
    OVERLAPPED at = {};
    at.Offset = offset;
    DWORD read = 0;
    if (!ReadFile(part, buffer.get(), wanted, &read, &at) || read != wanted) return PARTCHECK::Differs;
    sum = Crc32Update(sum, buffer.get(), read);
    offset += read;
  }
  return sum == crc ? PARTCHECK::Matches : PARTCHECK::Differs;
}

bool SetPartSize(HANDLE part, uint32_t size) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  return SetFilePointerEx(part, at, nullptr, FILE_BEGIN) && SetEndOfFile(part);
}

// "<16 hex digits>.part", ".info" or ".new": a file of the store's own.
bool ParseOwnName(const char* name, uint64_t* hash) {
  *hash = 0;
  // A name shorter than 16 characters fails at its NUL, which is no digit, so nothing is read past
  // the end. Only lower-case digits pass, matching what DownloadItemPath writes.
  for (int i = 0; i < 16; ++i) {
    char c = name[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    *hash = *hash << 4 | static_cast<uint64_t>(digit);
  }
  const char* end = name + 16;
  return strcmp(end, ".part") == 0 || strcmp(end, ".info") == 0 || strcmp(end, ".new") == 0;
}

// Binary search, so hashes must be in ascending order. In {10, 20, 30} a search for 30 looks at
// 20, moves low to 2 and finds it. A count of 0 finds nothing.
bool IsListed(uint64_t hash, const uint64_t* hashes, size_t count) {
  size_t low = 0, high = count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (hashes[middle] == hash) return true;
    if (hashes[middle] < hash) low = middle + 1;
    else high = middle;
  }
  return false;
}

}  // namespace

uint64_t DownloadUrlHash(const char* url) { return Fnv1a64(url); }

void DownloadItemPath(const char* url, const char* extension, char* path, size_t size) {
  _snprintf(path, size, "%s\\%016llx.%s", kDownloadStoreFolder,
            static_cast<unsigned long long>(DownloadUrlHash(url)), extension);
  // _snprintf writes no NUL when the text fills the buffer.
  path[size - 1] = 0;
}

void RemoveDownloadItem(const char* url) {
  char path[MAX_PATH];
  // The sidecar goes first: if the program stops in between, the part left behind has no sidecar
  // and is not taken for a valid item.
  DownloadItemPath(url, "info", path, sizeof(path));
  DeleteFileA(path);
  DownloadItemPath(url, "part", path, sizeof(path));
  DeleteFileA(path);
  RemoveStoreWhenEmpty();
}

// False with *cancelled set means the item was not fully checked and is still stored; false
// without it means there is no usable item. On success the part is exactly item->have bytes long.
bool LoadDownloadItem(const char* url, HANDLE cancelEvent, DOWNLOADITEM* item, bool* cancelled) {
  memset(item, 0, sizeof(*item));
  *cancelled = false;
  if (!StoreExists()) return false;
  char path[MAX_PATH];
  DownloadItemPath(url, "info", path, sizeof(path));
  // The URL is compared because two URLs can share a hash. A length of 0 sets no limit on have,
  // but such an item cannot be complete.
  bool known = ReadSidecar(path, item) && strcmp(item->url, url) == 0 &&
               (!item->length || item->have <= item->length) &&
               (!item->complete || (item->length && item->have == item->length));
  CHandle part;
  if (known) {
    DownloadItemPath(url, "part", path, sizeof(path));
    part.Attach(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    known = part.IsValid() && GetFileSizeEx(part.get(), &size) &&
            static_cast<uint64_t>(size.QuadPart) >= item->have;
    PARTCHECK check = known ? CheckPart(part.get(), item->have, item->crc, cancelEvent) : PARTCHECK::Differs;
    if (check == PARTCHECK::Cancelled) {  // not checked, so not condemned: it stays
      *cancelled = true;
      memset(item, 0, sizeof(*item));
      return false;
    }
    // A part longer than "have" ends in a write the sidecar never confirmed.
    known = check == PARTCHECK::Matches &&
            (static_cast<uint64_t>(size.QuadPart) == item->have || SetPartSize(part.get(), item->have));
  }
  // The handle was opened without delete sharing, so RemoveDownloadItem could not delete the part
  // while it is open.
  part.Close();
  if (!known) {
    RemoveDownloadItem(url);
    memset(item, 0, sizeof(*item));
  }
  return known;
}

// With a valid part handle the save is durable: data, new sidecar and rename are each pushed to
// disk. Without one the flushes are skipped.
bool SaveDownloadItem(const DOWNLOADITEM& item, HANDLE part) {
  bool durable = part && part != INVALID_HANDLE_VALUE;
  if (durable && !FlushFileBuffers(part)) return false;
  char text[kSidecarMax];
  int length = FormatItem(item, text, sizeof(text) - 20);
  // Catches both a negative result and a text that just fills the space. The 20 bytes held back
  // take the 15-character check line and its NUL, so a saved sidecar stays below the limit
  // ReadSidecar sets.
  if (length < 0 || static_cast<size_t>(length) >= sizeof(text) - 20) return false;
  length += _snprintf(text + length, sizeof(text) - static_cast<size_t>(length), "check=%08X\n",
                      Crc32(text, static_cast<size_t>(length)));
  char path[MAX_PATH];
  char fresh[MAX_PATH];
  DownloadItemPath(item.url, "info", path, sizeof(path));
  // The text goes to a separate file that then replaces the old sidecar, so a failed write leaves
  // the previous one intact.
  DownloadItemPath(item.url, "new", fresh, sizeof(fresh));
  CHandle file(CreateFileA(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  bool ok = file.IsValid() && WriteFile(file.get(), text, static_cast<DWORD>(length), &written, nullptr) &&
            written == static_cast<DWORD>(length) && (!durable || FlushFileBuffers(file.get()));
  // The file is open without sharing, so it must be closed before the move.
  file.Close();
  ok = ok && MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0));
  if (!ok) {
    // DeleteFileA may overwrite the error code, so the caller's is put back afterwards.
    DWORD error = GetLastError();
    DeleteFileA(fresh);
    SetLastError(error);
  }
  return ok;
}

bool OpenDownloadPart(const char* url, CHandle* part) {
  // Fails harmlessly when the folder exists; if it could not be made, opening the part fails and
  // reports it.
  CreateDirectoryA(kDownloadStoreFolder, nullptr);
  char path[MAX_PATH];
  DownloadItemPath(url, "part", path, sizeof(path));
  // OPEN_ALWAYS keeps the bytes of an existing part, which resuming relies on.
  part->Attach(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return part->IsValid();
}

// With keepListed, files whose hash is not in hashes are deleted; without it, those that are. An
// empty list with keepListed therefore clears the store's own files. The hashes must be ascending
// for IsListed.
void PruneDownloadStore(const uint64_t* hashes, size_t count, bool keepListed) {
  if (!StoreExists()) return;
  char pattern[MAX_PATH];
  _snprintf(pattern, sizeof(pattern), "%s\\*", kDownloadStoreFolder);
  pattern[sizeof(pattern) - 1] = 0;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    uint64_t hash = 0;
    bool ours = ParseOwnName(found.cFileName, &hash);
    // Only this program's own files go: whatever else someone put there stays, and
    // the folder with it.
    if (!ours || IsListed(hash, hashes, count) == keepListed) continue;
    char path[MAX_PATH];
    _snprintf(path, sizeof(path), "%s\\%s", kDownloadStoreFolder, found.cFileName);
    path[sizeof(path) - 1] = 0;
    DeleteFileA(path);
  } while (FindNextFileA(find, &found));
  // The search handle is closed before the folder is removed, since an open one holds on to the
  // directory.
  FindClose(find);
  RemoveStoreWhenEmpty();
}
