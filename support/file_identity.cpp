/*
 * Reads a file's volume, index, size and last write time from an open handle and compares such
 * records, so that names are matched by the file they lead to and not by their text.
 */
#include "support/file_identity.h"

#include "support/file_stream.h"

bool GetFileIdentity(HANDLE file, FILEIDENTITY* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->indexHigh = info.nFileIndexHigh;
  identity->indexLow = info.nFileIndexLow;
  identity->sizeHigh = info.nFileSizeHigh;
  identity->sizeLow = info.nFileSizeLow;
  identity->written = info.ftLastWriteTime;
  return true;
}

bool GetPathIdentity(const char* path, FILEIDENTITY* identity) {
  // Backup semantics are what lets CreateFileA open a folder. Sharing everything keeps this brief
  // open from clashing with programs that already read, write or delete the file.
  CHandle file(CreateFileA(path, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.IsValid() && GetFileIdentity(file.get(), identity);
}

bool IsSameFile(const FILEIDENTITY& a, const FILEIDENTITY& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

bool IsUnchangedFile(const FILEIDENTITY& a, const FILEIDENTITY& b) {
  // Writing into a file in place keeps its index, so size and write time have to show the change.
  return IsSameFile(a, b) && a.sizeHigh == b.sizeHigh && a.sizeLow == b.sizeLow &&
         CompareFileTime(&a.written, &b.written) == 0;
}

bool IsSameFilePath(const char* a, const char* b) {
  FILEIDENTITY first, second;
  // False can also mean that one of the paths could not be opened, not just that the files differ.
  return GetPathIdentity(a, &first) && GetPathIdentity(b, &second) && IsSameFile(first, second);
}
