#pragma once
// The name index of an archive: 65536 chains keyed by the entry name with A-Z folded to
// a-z, hashed with 32-bit FNV-1a folded to 16 bits. CGrfNameTable links nodes that its
// owner allocates; CGrfIndex owns GRFENTRY nodes, kept in a pool for the index's life.
#include <stddef.h>
#include <stdint.h>

#include "patcher/grf/grf_archive.h"

struct GRFNAMENODE {
  GRFNAMENODE* next;
  const char* key;   // NUL-terminated, owned by the node's owner
  uint32_t hash;     // the full 32-bit hash of the folded key
  uint32_t length;
};

// Hash of the folded name; *length gets the name's length.
uint32_t GrfNameHash(const char* name, uint32_t* length);
bool GrfNamesEqual(const char* a, const char* b, uint32_t length);

class CGrfNameTable {
 public:
  // The chains grow with the names, about one name per chain: a patch of a few entries
  // does not hold half a megabyte of chains while it waits in a deferred merge, and
  // a main archive of half a million entries does not walk long chains on every
  // insert. Up to 65536 chains the chain is the folded hash's 16 bits; beyond, the
  // hash's higher bits choose among more.
  static constexpr uint32_t kMaxChains = 1u << 20;
  static constexpr uint32_t kMinChains = 256;

  CGrfNameTable() = default;
  ~CGrfNameTable();
  CGrfNameTable(const CGrfNameTable&) = delete;
  CGrfNameTable& operator=(const CGrfNameTable&) = delete;

  // expected: how many names are coming (sizes the chains; more may follow).
  [[nodiscard]] bool Init(uint32_t expected = 0);
  bool IsReady() const { return chains_ != nullptr; }
  uint32_t Count() const { return count_; }

  GRFNAMENODE* Find(const char* name);
  // Links the node (hash and length filled by the caller, see GrfNameHash) and returns
  // the node of the same name it displaced, now unlinked, or null.
  GRFNAMENODE* Insert(GRFNAMENODE* node);
  // The unlinked node of that name, or null.
  GRFNAMENODE* Remove(const char* name);
  // Unlinks every node, handing each to release (when given); then frees the chains.
  void Destroy(void (*release)(GRFNAMENODE* node, void* context), void* context);

  // Hints: the chain of this hash is about to be used; PrefetchHead fetches the chain's
  // first node once its slot is in the cache.
  void Prefetch(uint32_t hash) const;
  void PrefetchHead(uint32_t hash) const;

  // Walk: start with chain 0 and node null; false at the end.
  bool Next(uint32_t* chain, GRFNAMENODE** node) const;

 private:
  GRFNAMENODE** Slot(const char* name, uint32_t length, uint32_t hash);
  void Grow();

  GRFNAMENODE** chains_ = nullptr;
  uint32_t chainCount_ = 0;
  GRFNAMENODE* last_ = nullptr;  // the node found last: repeated lookups are cheap
  uint32_t count_ = 0;
};

class CGrfIndex {
 public:
  CGrfIndex() = default;
  ~CGrfIndex() { Clear(); }
  CGrfIndex(const CGrfIndex&) = delete;
  CGrfIndex& operator=(const CGrfIndex&) = delete;

  [[nodiscard]] bool Init(uint32_t expected = 0) {
    expected_ = expected;
    return table_.IsReady() || table_.Init(expected);
  }
  bool IsReady() const { return table_.IsReady(); }
  // Frees every entry and the chains.
  void Clear();
  uint32_t Count() const { return table_.Count(); }

  // A new unlinked entry with the name copied in and everything else 0. Entries come
  // from a pool and are freed only with the whole index: a replaced or removed entry
  // (or one never inserted) keeps its few bytes until then.
  GRFENTRY* NewEntry(const char* name, size_t length);
  // Links the entry; one of the same name is replaced and freed.
  void Insert(GRFENTRY* entry);
  // Insert for a long run of entries: each is linked a few entries later, once its
  // chain has been fetched into the cache; the order of insertion is kept. Flush links
  // the ones still waiting (and must be called before any other use of the index).
  void InsertBulk(GRFENTRY* entry);
  void FlushBulk();
  GRFENTRY* Find(const char* name);
  bool Remove(const char* name);

  // Fills array (room for Count() pointers), sorted by offset when asked.
  void Export(const GRFENTRY** array, bool sortedByOffset) const;
  bool Next(uint32_t* chain, GRFNAMENODE** node) const { return table_.Next(chain, node); }
  static GRFENTRY* EntryOf(GRFNAMENODE* node);

 private:
  struct POOLCHUNK;
  void* PoolAllocate(size_t size);
  static void Unlink(GRFNAMENODE* node);

  static constexpr uint32_t kBulkDepth = 16;

  CGrfNameTable table_;
  POOLCHUNK* chunks_ = nullptr;
  GRFENTRY* bulk_[kBulkDepth] = {};
  uint32_t bulkStart_ = 0;
  uint32_t bulkCount_ = 0;
  size_t expected_ = 0;   // entries announced to Init
  size_t nextChunk_ = 0;  // the size of the last chunk
};

// Sorts entry pointers by ascending offset (names break ties).
void GrfSortByOffset(const GRFENTRY** array, size_t count);
