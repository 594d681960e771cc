#pragma once
// The resources of an executable file, read and changed with the system's own
// resource functions: listed through a load as a data file, rewritten through
// BeginUpdateResourceA, UpdateResourceA and EndUpdateResourceA.
#include <windows.h>

#include <string>
#include <vector>

// A resource type or name: a text, or a 16-bit number (then the text is empty).
struct RESID {
  std::string text;
  WORD number = 0;

  static RESID Number(WORD number);
  static RESID Text(const char* text);
  // From an enumeration's pointer: a number (IS_INTRESOURCE) or a text.
  static RESID FromPointer(LPCSTR pointer);
  // What the resource functions take: MAKEINTRESOURCEA for numbers, else the text.
  LPCSTR Pointer() const;
  bool IsNumber() const { return text.empty(); }
  // Texts compare without letter case, as the system looks them up.
  bool operator==(const RESID& other) const;
  bool operator!=(const RESID& other) const { return !(*this == other); }
};

struct RESOURCEITEM {
  RESID type;
  RESID name;
  WORD language = 0;
  std::string bytes;
};

// Every resource of the file in the system's order (types, their names, their
// languages), with its bytes. False with the Windows error when the file cannot be
// loaded as a data file.
bool ReadModuleResources(const char* path, std::vector<RESOURCEITEM>* items);

// A type as people read it: the system's types by name ("ICON", "RCDATA", "HTML"),
// other numbers as "#N", texts as they are.
std::string ResourceTypeText(const RESID& type);
// A name: the text, or "#N".
std::string ResourceNameText(const RESID& name);

// One update of a file's resources, which starts without any: the file keeps only
// what is Put again. (Wine reads the file's own resources only when the update ends,
// so there they would come back after a removal; starting empty works alike on
// Windows and under Wine.) Nothing reaches the file before Commit; an update that is
// not committed is discarded.
class CResourceUpdate {
 public:
  CResourceUpdate() = default;
  ~CResourceUpdate();
  CResourceUpdate(const CResourceUpdate&) = delete;
  CResourceUpdate& operator=(const CResourceUpdate&) = delete;

  // Each returns false with the Windows error.
  bool Begin(const char* path);
  bool Put(const RESID& type, const RESID& name, WORD language, const void* bytes, DWORD size);
  bool Commit();

 private:
  HANDLE update_ = nullptr;
};
