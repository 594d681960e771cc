#pragma once
// The configuration store: named sections of text keys and values, read from and
// written to a source through a backend. Names are matched without ASCII letter case.
// The store has no lock: it is filled and written on the main thread only.
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

// 8-bit name hash: h = lower(c) XOR (h << 1) over the bytes, kept to 8 bits.
uint8_t ConfigHash(const char* name);
// True when the names are equal without regard to ASCII letter case.
bool ConfigNamesEqual(const char* a, const char* b);

// A source handle is whatever the backend's Open produced.
typedef void* CONFIGSOURCE;
typedef bool (*CONFIGSOURCESECTIONPROC)(CONFIGSOURCE source, const char* section, void* user);
typedef bool (*CONFIGSOURCEKEYPROC)(CONFIGSOURCE source, const char* section, const char* key,
                                    void* user);

// How a store reads and writes a source. The enumerations fail when their callback
// stops them.
struct CONFIGBACKEND {
  bool (*Open)(const char* source, CONFIGSOURCE* out);
  // A null value deletes the key; a null key deletes the section.
  bool (*Write)(CONFIGSOURCE source, const char* section, const char* key, const char* value);
  // Copies the value (cut to size, always NUL-terminated; nothing is copied without a
  // buffer or with size 0) and reports the whole value's length; a missing key is "".
  bool (*Read)(CONFIGSOURCE source, const char* section, const char* key, char* buffer,
               size_t size, size_t* length);
  bool (*EnumerateKeys)(CONFIGSOURCE source, const char* section, CONFIGSOURCEKEYPROC callback,
                        void* user);
  bool (*EnumerateSections)(CONFIGSOURCE source, CONFIGSOURCESECTIONPROC callback, void* user);
  void (*Close)(CONFIGSOURCE source);
  bool (*OpenWide)(const wchar_t* source, CONFIGSOURCE* out);
};

class CConfigStore;
struct CONFIGSECTION;

struct CONFIGKEY {
  CONFIGKEY* next;
  CONFIGSECTION* section;  // the owning section
  char* name;              // in the same allocation as the record
  char* value;             // the store's own copy, never null
  uint8_t hash;
  bool dirty;
  bool deleted;
};

struct CONFIGSECTION {
  CONFIGSECTION* next;
  CConfigStore* store;     // the owning store
  char* name;              // in the same allocation as the record
  CONFIGKEY* firstKey;
  CONFIGKEY* lastKey;
  uint8_t hash;
  bool dirty;
  bool deleted;
};

typedef bool (*CONFIGSECTIONPROC)(CConfigStore* store, CONFIGSECTION* section, const char* name,
                                  void* user);
typedef bool (*CONFIGKEYPROC)(CConfigStore* store, const char* section, CONFIGKEY* key,
                              const char* name, void* user);

class CConfigStore {
 public:
  CConfigStore() = default;
  ~CConfigStore() { Release(); }
  CConfigStore(const CConfigStore&) = delete;
  CConfigStore& operator=(const CConfigStore&) = delete;

  // An empty, clean store that reads and writes through backend.
  void Init(const CONFIGBACKEND* backend);
  // The key's value, "" when the section or the key is missing; never null. A key
  // marked deleted keeps answering until the next Save removes it.
  const char* Get(const char* section, const char* key) const;
  // Creates what is missing (appended at the end) and stores a copy of the value;
  // marks the key, its section and the store dirty. False when memory runs out.
  bool Set(const char* section, const char* key, const char* value);
  // Marks an existing key deleted and dirty, and its section and the store dirty.
  void Delete(const char* section, const char* key);
  // Marks an existing section deleted and dirty: Save removes it from the source.
  void DeleteSection(const char* section);
  // Reads the whole source into the store; existing keys are replaced.
  bool Load(const char* source);
  // Writes what changed since the last Save; a clean store writes nothing. The
  // marks of what was not written remain after a failure.
  bool Save(const char* source);
  void SetDirtyAll(bool dirty);
  bool IsDirty() const { return dirty_; }

  // The enumerations skip what is marked deleted and stop when the callback
  // returns false. The prefix compares with letter case.
  void EnumerateSections(CONFIGSECTIONPROC callback, void* user);
  void EnumerateSectionsWithPrefix(const char* prefix, CONFIGSECTIONPROC callback, void* user);
  void EnumerateKeys(const char* section, CONFIGKEYPROC callback, void* user);

  // Copies every section and key of other that is not marked deleted; adds no
  // dirty marks. False when memory runs out.
  bool Merge(const CConfigStore& other);
  // Marks deleted every key whose name begins with "_", in every section.
  void DeleteReservedKeys();
  void Clear();
  void Release();

  CONFIGSECTION* FindSection(const char* name) const;
  static CONFIGKEY* FindKey(const CONFIGSECTION* section, const char* name);
  const CONFIGSECTION* FirstSection() const { return first_; }

 private:
  CONFIGSECTION* AddSection(const char* name);
  static CONFIGKEY* AddKey(CONFIGSECTION* section, const char* name);
  static bool StoreValue(CONFIGKEY* key, const char* value);
  bool SetValue(const char* section, const char* key, const char* value, bool markDirty);
  bool SaveSection(CONFIGSOURCE source, CONFIGSECTION* section);
  void RemoveSection(CONFIGSECTION* section);
  static void FreeSection(CONFIGSECTION* section);

  static bool LoadSectionProc(CONFIGSOURCE source, const char* section, void* user);
  static bool LoadKeyProc(CONFIGSOURCE source, const char* section, const char* key, void* user);

  const CONFIGBACKEND* backend_ = nullptr;
  CONFIGSECTION* first_ = nullptr;
  CONFIGSECTION* last_ = nullptr;
  bool dirty_ = false;
};
