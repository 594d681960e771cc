/*
 * Keeps sections and their keys in singly linked lists, in the order they were added, and moves
 * them to and from a backend. Names are matched without ASCII letter case. Load and Merge store
 * values without marking them, while Set and Delete raise dirty flags on key, section and store;
 * Save follows these flags downwards, so all three levels must be set together. A deletion is only
 * a mark until Save has passed it to the backend and frees the entry. A backend must be set by
 * Init before Load or a Save with changes.
 */
#include "config/config_store.h"

#include <string.h>

#include "support/allocator.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// What one Load needs inside the backend's callbacks.
struct LOADCONTEXT {
  CConfigStore* store;
  const CONFIGBACKEND* backend;
  // Set by LoadSectionProc before it enumerates keys, and read by LoadKeyProc as the place to put
  // them.
  CONFIGSECTION* section;
};

}  // namespace

// Folds letter case just as ConfigNamesEqual does; if the two differed, lookups would miss equal
// names. For "ab" h becomes 97, then 98 ^ 194 = 160, and "AB" gives the same. Different names may
// share a hash, so a match is still compared in full.
uint8_t ConfigHash(const char* name) {
  uint8_t h = 0;
  for (const char* p = name; *p; ++p)
    h = static_cast<uint8_t>(static_cast<uint8_t>(AsciiLower(*p)) ^ (h << 1));
  return h;
}

// Stops at the first difference, which includes the end of the shorter name, so neither text is
// read past its terminator.
bool ConfigNamesEqual(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
    if (*a == '\0') return true;
  }
}

void CConfigStore::Init(const CONFIGBACKEND* backend) {
  Clear();
  backend_ = backend;
}

// Entries marked deleted are found too, which lets SetValue revive one instead of adding a second
// with the same name.
CONFIGSECTION* CConfigStore::FindSection(const char* name) const {
  uint8_t hash = ConfigHash(name);
  for (CONFIGSECTION* s = first_; s; s = s->next)
    if (s->hash == hash && ConfigNamesEqual(s->name, name)) return s;
  return nullptr;
}

CONFIGKEY* CConfigStore::FindKey(const CONFIGSECTION* section, const char* name) {
  uint8_t hash = ConfigHash(name);
  for (CONFIGKEY* k = section->firstKey; k; k = k->next)
    if (k->hash == hash && ConfigNamesEqual(k->name, name)) return k;
  return nullptr;
}

const char* CConfigStore::Get(const char* section, const char* key) const {
  const CONFIGSECTION* s = FindSection(section);
  if (!s) return "";
  const CONFIGKEY* k = FindKey(s, key);
  return k ? k->value : "";
}

// Does not look for an existing section; callers try FindSection first to keep names unique. The
// name lies directly behind the struct in the same zeroed block, so one Free releases both and the
// links and flags start out empty.
CONFIGSECTION* CConfigStore::AddSection(const char* name) {
  size_t length = strlen(name);
  auto* s = static_cast<CONFIGSECTION*>(AllocateZeroed(sizeof(CONFIGSECTION) + length + 1));
  if (!s) return nullptr;
  s->name = reinterpret_cast<char*>(s + 1);
  memcpy(s->name, name, length + 1);
  s->hash = ConfigHash(name);
  s->store = this;
  if (last_) last_->next = s;
  else first_ = s;
  last_ = s;
  return s;
}

CONFIGKEY* CConfigStore::AddKey(CONFIGSECTION* section, const char* name) {
  size_t length = strlen(name);
  auto* k = static_cast<CONFIGKEY*>(AllocateZeroed(sizeof(CONFIGKEY) + length + 1));
  if (!k) return nullptr;
  k->name = reinterpret_cast<char*>(k + 1);
  memcpy(k->name, name, length + 1);
  k->hash = ConfigHash(name);
  k->section = section;
  // Every key owns an allocated value from the start, so StoreValue can compare and free it
  // without a null test.
  k->value = DuplicateString("");
  if (!k->value) {
    Free(k);
    return nullptr;
  }
  if (section->lastKey) section->lastKey->next = k;
  else section->firstKey = k;
  section->lastKey = k;
  return k;
}

bool CConfigStore::StoreValue(CONFIGKEY* key, const char* value) {
  if (strcmp(key->value, value) == 0) return true;
  // Copied before the old text is freed: a failed allocation keeps the old value, and value may
  // itself point into that text. Equal text returned above, so its pointers stay valid.
  char* copy = DuplicateString(value);
  if (!copy) return false;
  Free(key->value);
  key->value = copy;
  return true;
}

bool CConfigStore::SetValue(const char* section, const char* key, const char* value,
                            bool markDirty) {
  CONFIGSECTION* s = FindSection(section);
  if (!s && !(s = AddSection(section))) return false;
  CONFIGKEY* k = FindKey(s, key);
  if (!k && !(k = AddKey(s, key))) return false;
  if (!StoreValue(k, value ? value : "")) return false;
  // Setting a deleted key revives it and its section. The flags change only after the value is
  // stored, so a failure does not mark anything dirty.
  k->deleted = false;
  s->deleted = false;
  if (markDirty) {
    k->dirty = true;
    s->dirty = true;
    dirty_ = true;
  }
  return true;
}

bool CConfigStore::Set(const char* section, const char* key, const char* value) {
  return SetValue(section, key, value, true);
}

// The entry stays in the list so that Save can still name it to the backend. A key that does not
// exist leaves the store clean.
void CConfigStore::Delete(const char* section, const char* key) {
  CONFIGSECTION* s = FindSection(section);
  if (!s) return;
  CONFIGKEY* k = FindKey(s, key);
  if (!k) return;
  k->deleted = true;
  k->dirty = true;
  s->dirty = true;
  dirty_ = true;
}

void CConfigStore::DeleteSection(const char* section) {
  CONFIGSECTION* s = FindSection(section);
  if (!s) return;
  // The keys go too, so that a later Set of one key brings back only that key.
  for (CONFIGKEY* k = s->firstKey; k; k = k->next) {
    k->deleted = true;
    k->dirty = true;
  }
  s->deleted = true;
  s->dirty = true;
  dirty_ = true;
}

// Sets no dirty flag: the mark only makes Merge pass over these keys.
void CConfigStore::DeleteReservedKeys() {
  for (CONFIGSECTION* s = first_; s; s = s->next)
    for (CONFIGKEY* k = s->firstKey; k; k = k->next)
      if (k->name[0] == '_') k->deleted = true;
}

// Values are read under the section name the source gave: a source that matches
// names with letter case (BIni) keeps "loriat" apart from the store's "Loriat".
bool CConfigStore::LoadKeyProc(CONFIGSOURCE source, const char* sourceSection, const char* key,
                               void* user) {
  auto* context = static_cast<LOADCONTEXT*>(user);
  CONFIGSECTION* section = context->section;
  size_t length = 0;
  // The first read asks for the length only; the second fills a buffer of the right size.
  if (!context->backend->Read(source, sourceSection, key, nullptr, 0, &length)) return false;
  // Adding 1 for the terminator would wrap to 0.
  if (length == SIZE_MAX) return false;
  char local[1024];
  char* buffer = local;
  CAllocPtr large;
  // A value of 1023 characters still fits the local buffer with its terminator; one of 1024 goes
  // to the heap.
  if (length + 1 > sizeof(local)) {
    large.reset(Allocate(length + 1));
    if (!large) return false;
    buffer = large.as<char>();
  }
  size_t again = 0;
  if (!context->backend->Read(source, sourceSection, key, buffer, length + 1, &again)) return false;
  // A key that occurs twice in the source keeps one entry, and the later value wins.
  CONFIGKEY* k = FindKey(section, key);
  if (!k && !(k = AddKey(section, key))) return false;
  return StoreValue(k, buffer);
}

bool CConfigStore::LoadSectionProc(CONFIGSOURCE source, const char* section, void* user) {
  auto* context = static_cast<LOADCONTEXT*>(user);
  CConfigStore* store = context->store;
  // A section named twice, even in different letter case, is gathered into one.
  CONFIGSECTION* s = store->FindSection(section);
  bool added = false;
  if (!s) {
    if (!(s = store->AddSection(section))) return false;
    added = true;
  }
  context->section = s;
  if (context->backend->EnumerateKeys(source, section, LoadKeyProc, context)) return true;
  // A section whose keys could not be read is not kept half-read.
  if (added) store->RemoveSection(s);
  return false;
}

// Adds to what the store already holds. When enumeration fails, the sections read before that
// point stay, and the source is closed either way.
bool CConfigStore::Load(const char* source) {
  if (!backend_) return false;
  CONFIGSOURCE handle = nullptr;
  if (!backend_->Open(source, &handle)) return false;
  LOADCONTEXT context = {this, backend_, nullptr};
  bool ok = backend_->EnumerateSections(handle, LoadSectionProc, &context);
  backend_->Close(handle);
  return ok;
}

bool CConfigStore::SaveSection(CONFIGSOURCE source, CONFIGSECTION* section) {
  if (section->deleted) {
    // A null key asks the backend to remove the whole section, so its keys need no writes of their
    // own.
    if (!backend_->Write(source, section->name, nullptr, nullptr)) return false;
    RemoveSection(section);
    return true;
  }
  // Trails k as the last key that stays, which is needed to unlink a deleted one.
  CONFIGKEY* previous = nullptr;
  CONFIGKEY* k = section->firstKey;
  while (k) {
    CONFIGKEY* next = k->next;
    if (!k->dirty) {
      previous = k;
      k = next;
      continue;
    }
    // A null value removes the key from the source. If a write fails, this key and those after it
    // keep their flags, so the next Save takes them up again.
    if (!backend_->Write(source, section->name, k->name, k->deleted ? nullptr : k->value))
      return false;
    if (k->deleted) {
      if (previous) previous->next = next;
      else section->firstKey = next;
      if (section->lastKey == k) section->lastKey = previous;
      Free(k->value);
      Free(k);
    } else {
      k->dirty = false;
      previous = k;
    }
    k = next;
  }
  section->dirty = false;
  return true;
}

bool CConfigStore::Save(const char* source) {
  if (!dirty_) return true;
  if (!backend_) return false;
  CONFIGSOURCE handle = nullptr;
  if (!backend_->Open(source, &handle)) return false;
  bool ok = true;
  for (CONFIGSECTION* s = first_; s && ok;) {
    // Fetched first because SaveSection frees a section marked deleted.
    CONFIGSECTION* next = s->next;
    if (s->dirty) ok = SaveSection(handle, s);
    s = next;
  }
  if (ok) dirty_ = false;
  backend_->Close(handle);
  return ok;
}

void CConfigStore::SetDirtyAll(bool dirty) {
  for (CONFIGSECTION* s = first_; s; s = s->next) {
    s->dirty = dirty;
    for (CONFIGKEY* k = s->firstKey; k; k = k->next) k->dirty = dirty;
  }
  dirty_ = dirty;
}

void CConfigStore::EnumerateSections(CONFIGSECTIONPROC callback, void* user) {
  // An empty prefix compares zero characters and so matches every name.
  EnumerateSectionsWithPrefix("", callback, user);
}

void CConfigStore::EnumerateSectionsWithPrefix(const char* prefix, CONFIGSECTIONPROC callback,
                                               void* user) {
  size_t length = strlen(prefix);
  for (CONFIGSECTION* s = first_; s;) {
    // Taken before the callback, so the walk goes on even if the callback causes this section to
    // be freed; the following one must stay.
    CONFIGSECTION* next = s->next;
    if (!s->deleted && strncmp(s->name, prefix, length) == 0 && !callback(this, s, s->name, user))
      return;
    s = next;
  }
}

void CConfigStore::EnumerateKeys(const char* section, CONFIGKEYPROC callback, void* user) {
  CONFIGSECTION* s = FindSection(section);
  if (!s) return;
  for (CONFIGKEY* k = s->firstKey; k;) {
    CONFIGKEY* next = k->next;
    if (!k->deleted && !callback(this, s->name, k, k->name, user)) return;
    k = next;
  }
}

// Lays other over this store: "FontSize" 9 here and 11 there gives 11, and keys that other lacks
// are kept. Dirty flags are left alone, so merged values are not written back by Save. When memory
// runs out, what was merged so far remains.
bool CConfigStore::Merge(const CConfigStore& other) {
  for (CONFIGSECTION* s = other.first_; s; s = s->next) {
    if (s->deleted) continue;
    CONFIGSECTION* here = FindSection(s->name);
    if (!here && !(here = AddSection(s->name))) return false;
    here->deleted = false;
    for (CONFIGKEY* k = s->firstKey; k; k = k->next) {
      if (k->deleted) continue;
      CONFIGKEY* key = FindKey(here, k->name);
      if (!key && !(key = AddKey(here, k->name))) return false;
      if (!StoreValue(key, k->value)) return false;
      key->deleted = false;
    }
  }
  return true;
}

void CConfigStore::FreeSection(CONFIGSECTION* section) {
  for (CONFIGKEY* k = section->firstKey; k;) {
    CONFIGKEY* next = k->next;
    Free(k->value);
    Free(k);
    k = next;
  }
  Free(section);
}

// The list has no back links, so the predecessor is searched from the start; last_ must follow
// when the tail goes, or AddSection would append to freed memory.
void CConfigStore::RemoveSection(CONFIGSECTION* section) {
  CONFIGSECTION* previous = nullptr;
  for (CONFIGSECTION* s = first_; s; previous = s, s = s->next) {
    if (s != section) continue;
    if (previous) previous->next = s->next;
    else first_ = s->next;
    if (last_ == s) last_ = previous;
    FreeSection(s);
    return;
  }
}

void CConfigStore::Clear() {
  for (CONFIGSECTION* s = first_; s;) {
    CONFIGSECTION* next = s->next;
    FreeSection(s);
    s = next;
  }
  first_ = last_ = nullptr;
  dirty_ = false;
}

// Leaves an empty, clean store that still answers Get with "", but Load fails until Init sets a
// backend again.
void CConfigStore::Release() {
  Clear();
  backend_ = nullptr;
}
