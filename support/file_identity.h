#pragma once
// Which file a name stands for: the volume and the file index the system gives an
// open file. Two names are the same file when their identities match, whatever their
// spelling (letter case, "." steps, trailing dots, hard links).
#include <windows.h>

struct FILEIDENTITY {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  DWORD sizeHigh;
  DWORD sizeLow;
  FILETIME written;
};

bool GetFileIdentity(HANDLE file, FILEIDENTITY* identity);
// Opens the path (a file or a folder) without asking for read or write access, so
// that files other programs hold open can be identified too.
bool GetPathIdentity(const char* path, FILEIDENTITY* identity);
// Same volume and file index.
bool IsSameFile(const FILEIDENTITY& a, const FILEIDENTITY& b);
// The same file, with the same size and time of last write.
bool IsUnchangedFile(const FILEIDENTITY& a, const FILEIDENTITY& b);
// True when both paths exist and name the same file.
bool IsSameFilePath(const char* a, const char* b);
