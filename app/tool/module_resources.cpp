/*
 * Copies a module's resources into a list and writes replacements through an update handle.
 * ReadModuleResources nests three enumerations, types, then names, then languages, which share one
 * ENUMJOB passed along as the user value. The two outer callbacks leave the current type and name
 * in it, and the innermost adds the finished item. CResourceUpdate needs Begin, then Put for what
 * the file shall hold, then Commit.
 */
#include "app/tool/module_resources.h"

namespace {

// Unloads a module loaded as a data file on every path.
class CDataModule {
 public:
  explicit CDataModule(const char* path)
      : module_(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~CDataModule() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same module handle a second time.
  CDataModule(const CDataModule&) = delete;
  CDataModule& operator=(const CDataModule&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

struct ENUMJOB {
  HMODULE module;
  std::vector<RESOURCEITEM>* items;
  RESID type;
  RESID name;
  // Starts true; AddLanguage clears it when a resource cannot be read, and that ends all three
  // enumerations.
  bool complete;
};

// Returning FALSE stops only the enumeration of languages; AddName and AddType pass the stop
// outward by returning job->complete.
BOOL CALLBACK AddLanguage(HMODULE module, LPCSTR, LPCSTR, WORD language, LONG_PTR user) {
  auto* job = reinterpret_cast<ENUMJOB*>(user);
  RESOURCEITEM item;
  item.type = job->type;
  item.name = job->name;
  item.language = language;
  HRSRC found = FindResourceExA(module, job->type.Pointer(), job->name.Pointer(), language);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) {
    job->complete = false;
    return FALSE;
  }
  // Copied because the locked memory belongs to the module, which ReadModuleResources unloads when
  // it returns. The length is given since resource bytes may contain zeros.
  item.bytes.assign(static_cast<const char*>(bytes), SizeofResource(module, found));
  job->items->push_back(std::move(item));
  return TRUE;
}

BOOL CALLBACK AddName(HMODULE module, LPCSTR, LPSTR name, LONG_PTR user) {
  auto* job = reinterpret_cast<ENUMJOB*>(user);
  job->name = RESID::FromPointer(name);
  EnumResourceLanguagesA(module, job->type.Pointer(), job->name.Pointer(), AddLanguage, user);
  return job->complete;
}

BOOL CALLBACK AddType(HMODULE module, LPSTR type, LONG_PTR user) {
  auto* job = reinterpret_cast<ENUMJOB*>(user);
  job->type = RESID::FromPointer(type);
  EnumResourceNamesA(module, job->type.Pointer(), AddName, user);
  return job->complete;
}

struct TYPENAME {
  WORD number;
  const char* text;
};
const TYPENAME kTypeNames[] = {
    {1, "CURSOR"},        {2, "BITMAP"},         {3, "ICON"},     {4, "MENU"},
    {5, "DIALOG"},        {6, "STRING"},         {7, "FONTDIR"},  {8, "FONT"},
    {9, "ACCELERATOR"},   {10, "RCDATA"},        {11, "MESSAGETABLE"},
    {12, "GROUP_CURSOR"}, {14, "GROUP_ICON"},    {16, "VERSION"}, {17, "DLGINCLUDE"},
    {19, "PLUGPLAY"},     {20, "VXD"},           {21, "ANICURSOR"}, {22, "ANIICON"},
    {23, "HTML"},         {24, "MANIFEST"},
};

}  // namespace

RESID RESID::Number(WORD number) {
  RESID id;
  id.number = number;
  return id;
}

RESID RESID::Text(const char* text) {
  RESID id;
  id.text = text;
  return id;
}

RESID RESID::FromPointer(LPCSTR pointer) {
  // A numeric id travels as a pointer whose bits above the low 16 are zero, so it must not be read
  // as a string.
  if (IS_INTRESOURCE(pointer)) return Number(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(pointer)));
  return Text(pointer);
}

LPCSTR RESID::Pointer() const {
  // For a text the pointer is into this object, so it is good only while the RESID lives
  // unchanged.
  return IsNumber() ? MAKEINTRESOURCEA(number) : text.c_str();
}

bool RESID::operator==(const RESID& other) const {
  // The kinds are compared as well as the numbers: a text keeps number 0 and would otherwise equal
  // Number(0).
  if (IsNumber() || other.IsNumber()) return IsNumber() == other.IsNumber() && number == other.number;
  return lstrcmpiA(text.c_str(), other.text.c_str()) == 0;
}

bool ReadModuleResources(const char* path, std::vector<RESOURCEITEM>* items) {
  // Cleared first, so a failed load leaves an empty list; a resource that cannot be read leaves
  // the items gathered before it.
  items->clear();
  CDataModule module(path);
  if (!module.get()) return false;
  ENUMJOB job = {module.get(), items, RESID(), RESID(), true};
  EnumResourceTypesA(module.get(), AddType, reinterpret_cast<LONG_PTR>(&job));
  if (!job.complete) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

std::string ResourceTypeText(const RESID& type) {
  if (!type.IsNumber()) return type.text;
  // Example: 14 gives "GROUP_ICON", while 13 is not in the table and gives "#13".
  for (const TYPENAME& known : kTypeNames)
    if (known.number == type.number) return known.text;
  return "#" + std::to_string(type.number);
}

std::string ResourceNameText(const RESID& name) {
  return name.IsNumber() ? "#" + std::to_string(name.number) : name.text;
}

CResourceUpdate::~CResourceUpdate() {
  if (update_) EndUpdateResourceA(update_, TRUE);
}

bool CResourceUpdate::Begin(const char* path) {
  update_ = BeginUpdateResourceA(path, TRUE);
  return update_ != nullptr;
}

bool CResourceUpdate::Put(const RESID& type, const RESID& name, WORD language, const void* bytes,
                          DWORD size) {
  // The system does not take an empty resource as one: null data means "remove".
  if (size == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return UpdateResourceA(update_, type.Pointer(), name.Pointer(), language, const_cast<void*>(bytes), size) != FALSE;
}

bool CResourceUpdate::Commit() {
  // The handle is forgotten before the call, so the destructor does not end the update again, even
  // when the commit fails.
  HANDLE update = update_;
  update_ = nullptr;
  return EndUpdateResourceA(update, FALSE) != FALSE;
}
