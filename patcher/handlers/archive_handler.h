#pragma once
// What the ZIP and 7z handlers share: the entry callbacks that extract an archive below
// the current folder or delete what it lists, and the mapping of the reader's result
// to reports. Each concrete handler names its reader and its result codes.
#include <stdint.h>

#include "patcher/handlers/archive_entry.h"
#include "patcher/handlers/vorn_han.h"
#include "support/allocator.h"
#include "support/disk_space.h"
#include "support/file_replace.h"
#include "support/result.h"

// Own codes reported with OnProcessFailed for an entry.
constexpr uint32_t HANCODE_UNSAFENAME = 0x53;  // the entry name could leave the folder
constexpr uint32_t HANCODE_NOMEMORY = 0x4D;

typedef RESULT (*ARCHIVEWALK)(CStream* archive, ArchiveEntryCallback callback, void* context,
                              ArchiveEntryWritten written);

struct ARCHIVEFORMAT {
  ARCHIVEWALK walk;
  RESULT writeFailed;         // reported with OnWriteFailed and the entry last offered
  RESULT refused;             // a callback stopped the walk: already reported
  bool directoryByAttribute;  // 7z: FILE_ATTRIBUTE_DIRECTORY; ZIP: a trailing "/"
};

class CVornHanArchive : public CVornHanCommon, public CMemAllocator {
 public:
  ~CVornHanArchive() override;

 protected:
  CVornHanArchive() = default;
  // The whole of Process for an archive kind: flags check, OnProcessing, the walk
  // with the extraction or (HANFLAG_DELETE) deletion callback, and the report.
  bool ProcessArchive(const ARCHIVEFORMAT& format, const char* name, uint32_t flags,
                      CStream* data);

 private:
  static bool ExtractCallback(const char* entry, const FILETIME* modified, uint32_t attributes,
                              uint64_t size, void* context, uint32_t* flags, CStream** output);
  static bool DeleteCallback(const char* entry, const FILETIME* modified, uint32_t attributes,
                             uint64_t size, void* context, uint32_t* flags, CStream** output);
  bool Extract(const char* entry, uint32_t attributes, uint64_t size, CStream** output);
  bool ExtractDirectory(const char* path, const char* base, DWORD attributes);
  bool ExtractFile(char* path, const char* base, DWORD attributes, uint64_t size,
                   CStream** output);
  // The reader has written and checked the file: it takes its target's place.
  static bool WrittenCallback(void* context);
  bool Delete(const char* entry, uint32_t attributes);
  // The checked entry as a Windows path ("\" separators, no trailing one); null after
  // the failure was reported.
  char* MakePath(const char* entry, uint32_t attributes, bool* directory);
  void RememberEntry(const char* entry);
  // Directories listed for deletion are removed after the walk, deepest first, so that
  // the files listed after them are gone by then.
  bool KeepDirectory(char* path);
  void RemoveKeptDirectories();

  const ARCHIVEFORMAT* format_ = nullptr;
  CFileReplace pending_;
  CSpaceBudget space_{"."};
  char* lastEntry_ = nullptr;
  char** directories_ = nullptr;
  size_t directoryCount_ = 0;
  size_t directoryCapacity_ = 0;
};
