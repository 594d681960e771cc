/*
 * Maps entry names, ignoring ASCII case, to records held in pool chunks. CGrfNameTable chains
 * nodes by hash and owns only the chain array; CGrfIndex allocates the nodes, each with its entry
 * and name in one block, and frees them all together in Clear. An entry comes from NewEntry, is
 * filled in, and becomes findable through Insert, or through InsertBulk followed by FlushBulk.
 * Replaced or removed entries merely lose their linked mark, which Export checks as it walks the
 * chunks.
 */
#include "patcher/grf/grf_index.h"

#include <stddef.h>
#include <string.h>

#include <xmmintrin.h>

#include <algorithm>

#include "support/allocator.h"
#include "support/trap.h"

namespace {

inline uint8_t Fold(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

// The hash folded to 16 bits, cut to the number of chains (a power of two).
inline uint32_t ChainOf(uint32_t hash, uint32_t chains) { return (hash ^ (hash >> 16)) & (chains - 1); }

// The link comes first because EntryOf and Unlink cast a GRFNAMENODE pointer straight to this
// type.
struct GRFINDEXNODE {
  GRFNAMENODE link;
  uint32_t size;    // the bytes the node takes in its chunk
  uint32_t linked;  // in the chains (replaced and removed nodes stay in the pool)
  GRFENTRY entry;   // last: the name runs on past the record
};

// Pool chunks start small (a patch of a few entries takes a few kilobytes) and double
// up to this.
constexpr size_t kMinChunk = 4 << 10;
constexpr size_t kMaxChunk = 1 << 20;

// Valid only for entries made by NewEntry: it steps back from the entry to the node around it.
GRFINDEXNODE* NodeOf(const GRFENTRY* entry) {
  return reinterpret_cast<GRFINDEXNODE*>(reinterpret_cast<char*>(const_cast<GRFENTRY*>(entry)) -
                                         offsetof(GRFINDEXNODE, entry));
}

}  // namespace

// FNV-1a over the folded bytes, so "Data" and "dATA" share a hash. It must fold exactly as
// GrfNamesEqual does, or equal names would land in different chains.
uint32_t GrfNameHash(const char* name, uint32_t* length) {
  uint32_t hash = 2166136261u;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
  for (; *p; ++p) {
    hash ^= Fold(*p);
    hash *= 16777619u;
  }
  *length = static_cast<uint32_t>(p - reinterpret_cast<const uint8_t*>(name));
  return hash;
}

bool GrfNamesEqual(const char* a, const char* b, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (Fold(static_cast<uint8_t>(a[i])) != Fold(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

CGrfNameTable::~CGrfNameTable() {
  // Owners destroy their nodes first; only the chains are left here.
  if (chains_) Free(chains_);
}

bool CGrfNameTable::Init(uint32_t expected) {
  uint32_t chains = kMinChains;
  while (chains < kMaxChains && chains < expected) chains *= 2;
  chains_ = static_cast<GRFNAMENODE**>(AllocateZeroed(chains * sizeof(GRFNAMENODE*)));
  chainCount_ = chains_ ? chains : 0;
  count_ = 0;
  last_ = nullptr;
  return chains_ != nullptr;
}

// Relinks the existing nodes by their stored hashes, so no name is read again and pointers to
// nodes stay valid; pointers to chain slots do not.
void CGrfNameTable::Grow() {
  // Comparing with a quarter of the limit keeps the multiplication from passing it.
  const uint32_t chains = chainCount_ < kMaxChains / 4 ? chainCount_ * 4 : kMaxChains;
  GRFNAMENODE** grown = static_cast<GRFNAMENODE**>(AllocateZeroed(chains * sizeof(GRFNAMENODE*)));
  if (!grown) return;  // longer chains, still correct
  for (uint32_t i = 0; i < chainCount_; ++i) {
    GRFNAMENODE* node = chains_[i];
    while (node) {
      GRFNAMENODE* next = node->next;
      GRFNAMENODE** slot = &grown[ChainOf(node->hash, chains)];
      node->next = *slot;
      *slot = node;
      node = next;
    }
  }
  Free(chains_);
  chains_ = grown;
  chainCount_ = chains;
}

// Returns the link that points to the matching node, or the null link that ends the chain. Insert
// and Remove write through it and need no predecessor. The chains must exist.
GRFNAMENODE** CGrfNameTable::Slot(const char* name, uint32_t length, uint32_t hash) {
  GRFNAMENODE** slot = &chains_[ChainOf(hash, chainCount_)];
  for (; *slot; slot = &(*slot)->next) {
    GRFNAMENODE* n = *slot;
    if (n->hash == hash && n->length == length && GrfNamesEqual(n->key, name, length)) break;
  }
  return slot;
}

void CGrfNameTable::Prefetch(uint32_t hash) const {
  if (chains_) _mm_prefetch(reinterpret_cast<const char*>(&chains_[ChainOf(hash, chainCount_)]), _MM_HINT_T0);
}

void CGrfNameTable::PrefetchHead(uint32_t hash) const {
  if (!chains_) return;
  const GRFNAMENODE* head = chains_[ChainOf(hash, chainCount_)];
  if (head) _mm_prefetch(reinterpret_cast<const char*>(head), _MM_HINT_T0);
}

// The last hit is tried first, which spares the chain walk for repeated lookups of one name.
// Because a hit is stored in last_, even lookups must not run concurrently.
GRFNAMENODE* CGrfNameTable::Find(const char* name) {
  if (!chains_) return nullptr;
  uint32_t length = 0;
  uint32_t hash = GrfNameHash(name, &length);
  if (last_ && last_->hash == hash && last_->length == length && GrfNamesEqual(last_->key, name, length))
    return last_;
  GRFNAMENODE* node = *Slot(name, length, hash);
  if (node) last_ = node;
  return node;
}

// A node of the same name is replaced in its place in the chain and returned, with the count
// unchanged; null means the name was new.
GRFNAMENODE* CGrfNameTable::Insert(GRFNAMENODE* node) {
  GRFNAMENODE** slot = Slot(node->key, node->length, node->hash);
  GRFNAMENODE* old = *slot;
  if (old) {
    node->next = old->next;
    old->next = nullptr;
    // Otherwise Find would go on returning the replaced node.
    if (last_ == old) last_ = nullptr;
    *slot = node;
    return old;
  }
  node->next = nullptr;
  *slot = node;
  // Growing comes after linking, as it frees the array that slot may point into.
  if (++count_ > chainCount_ && chainCount_ < kMaxChains) Grow();
  return nullptr;
}

GRFNAMENODE* CGrfNameTable::Remove(const char* name) {
  if (!chains_) return nullptr;
  uint32_t length = 0;
  uint32_t hash = GrfNameHash(name, &length);
  GRFNAMENODE** slot = Slot(name, length, hash);
  GRFNAMENODE* node = *slot;
  if (!node) return nullptr;
  *slot = node->next;
  node->next = nullptr;
  if (last_ == node) last_ = nullptr;
  --count_;
  return node;
}

void CGrfNameTable::Destroy(void (*release)(GRFNAMENODE*, void*), void* context) {
  if (!chains_) return;
  for (uint32_t i = 0; release && i < chainCount_; ++i) {
    GRFNAMENODE* node = chains_[i];
    while (node) {
      // Read before the callback, which may free the node.
      GRFNAMENODE* next = node->next;
      release(node, context);
      node = next;
    }
  }
  Free(chains_);
  chains_ = nullptr;
  chainCount_ = 0;
  last_ = nullptr;
  count_ = 0;
}

// Start with a null node and chain 0. The position is the node plus its chain number, so the table
// must not change between calls; at the end the pair is left so that further calls return false
// too.
bool CGrfNameTable::Next(uint32_t* chain, GRFNAMENODE** node) const {
  if (!chains_) return false;
  if (*node && (*node)->next) {
    *node = (*node)->next;
    return true;
  }
  uint32_t i = *node ? *chain + 1 : *chain;
  for (; i < chainCount_; ++i) {
    if (chains_[i]) {
      *chain = i;
      *node = chains_[i];
      return true;
    }
  }
  *chain = chainCount_;
  *node = nullptr;
  return false;
}

// Nodes lie back to back after this header, up to used.
struct CGrfIndex::POOLCHUNK {
  POOLCHUNK* next;
  size_t used;
  size_t size;
};

// Hands out bytes from the newest chunk and never takes single blocks back. Sizes round up to 8,
// so 45 bytes take 48. For 1000 expected names the first chunk has 96000 bytes and the next
// 192000; for 20 names it has the minimum of 4096.
void* CGrfIndex::PoolAllocate(size_t size) {
  size = (size + 7) & ~static_cast<size_t>(7);
  const size_t header = (sizeof(POOLCHUNK) + 7) & ~static_cast<size_t>(7);
  if (!chunks_ || chunks_->size - chunks_->used < size) {
    // The first chunk is sized for the names expected; later ones double.
    nextChunk_ = chunks_ ? (nextChunk_ * 2 < kMaxChunk ? nextChunk_ * 2 : kMaxChunk)
                         : (expected_ > kMaxChunk / 96 ? kMaxChunk : expected_ * 96 > kMinChunk ? expected_ * 96 : kMinChunk);
    // A request too big for the planned chunk gets one of exactly its own size plus the header.
    size_t chunkSize = size + header > nextChunk_ ? size + header : nextChunk_;
    POOLCHUNK* chunk = static_cast<POOLCHUNK*>(Allocate(chunkSize));
    if (!chunk) return nullptr;
    chunk->next = chunks_;
    chunk->used = header;
    chunk->size = chunkSize;
    chunks_ = chunk;
  }
  void* p = reinterpret_cast<char*>(chunks_) + chunks_->used;
  chunks_->used += size;
  return p;
}

GRFENTRY* CGrfIndex::NewEntry(const char* name, size_t length) {
  if (length > UINT32_MAX - 64) return nullptr;
  // Rounded just as PoolAllocate rounds, so that size is the true distance to the next node when
  // Export steps through the chunk.
  const size_t size = (offsetof(GRFINDEXNODE, entry) + offsetof(GRFENTRY, name) + length + 1 + 7) & ~static_cast<size_t>(7);
  GRFINDEXNODE* node = static_cast<GRFINDEXNODE*>(PoolAllocate(size));
  if (!node) return nullptr;
  // Also clears linked, so Export passes over an entry that was never inserted.
  memset(node, 0, offsetof(GRFINDEXNODE, entry) + offsetof(GRFENTRY, name));
  node->size = static_cast<uint32_t>(size);
  memcpy(node->entry.name, name, length);
  node->entry.name[length] = 0;
  node->link.key = node->entry.name;
  // The stored name ends at its first NUL, whatever length the caller gave.
  node->link.hash = GrfNameHash(node->entry.name, &node->link.length);
  node->entry.nameLength = node->link.length;
  return &node->entry;
}

GRFENTRY* CGrfIndex::EntryOf(GRFNAMENODE* node) {
  return &reinterpret_cast<GRFINDEXNODE*>(node)->entry;
}

void CGrfIndex::Unlink(GRFNAMENODE* node) { reinterpret_cast<GRFINDEXNODE*>(node)->linked = 0; }

// The replaced entry's memory stays readable until Clear.
void CGrfIndex::Insert(GRFENTRY* entry) {
  GRFINDEXNODE* n = NodeOf(entry);
  n->linked = 1;
  GRFNAMENODE* old = table_.Insert(&n->link);
  if (old) Unlink(old);
}

// Delays each insertion in a ring so that its memory can be fetched meanwhile. Queued entries are
// not found by Find or Remove until they reach the table, so call FlushBulk first. The ring
// empties oldest first, so a later duplicate still replaces an earlier one.
void CGrfIndex::InsertBulk(GRFENTRY* entry) {
  GRFINDEXNODE* n = NodeOf(entry);
  table_.Prefetch(n->link.hash);
  // Halfway through the wait the chain's slot is in the cache: fetch the node it
  // names, which the insertion compares with.
  if (bulkCount_ >= kBulkDepth / 2) {
    const GRFENTRY* halfway = bulk_[(bulkStart_ + bulkCount_ - kBulkDepth / 2) % kBulkDepth];
    table_.PrefetchHead(NodeOf(halfway)->link.hash);
  }
  if (bulkCount_ == kBulkDepth) {
    // The oldest entry goes into the table and the new one takes its place, becoming the newest
    // once the start moves on.
    Insert(bulk_[bulkStart_]);
    bulk_[bulkStart_] = entry;
    bulkStart_ = (bulkStart_ + 1) % kBulkDepth;
    return;
  }
  bulk_[(bulkStart_ + bulkCount_++) % kBulkDepth] = entry;
}

void CGrfIndex::FlushBulk() {
  for (; bulkCount_ > 0; --bulkCount_) {
    Insert(bulk_[bulkStart_]);
    bulkStart_ = (bulkStart_ + 1) % kBulkDepth;
  }
  bulkStart_ = 0;
}

GRFENTRY* CGrfIndex::Find(const char* name) {
  GRFNAMENODE* node = table_.Find(name);
  return node ? EntryOf(node) : nullptr;
}

bool CGrfIndex::Remove(const char* name) {
  GRFNAMENODE* node = table_.Remove(name);
  if (!node) return false;
  Unlink(node);
  return true;
}

void CGrfIndex::Clear() {
  // Leaves no pointer in the ring to a node about to be freed.
  FlushBulk();
  // The nodes go with their chunks.
  table_.Destroy(nullptr, nullptr);
  while (chunks_) {
    POOLCHUNK* next = chunks_->next;
    Free(chunks_);
    chunks_ = next;
  }
}

// Chunks are walked newest first, so without sorting the entries follow their creation order only
// within a chunk.
void CGrfIndex::Export(const GRFENTRY** array, bool sortedByOffset) const {
  // The pool in memory order: mostly the order of the table, and no chain hopping.
  const size_t header = (sizeof(POOLCHUNK) + 7) & ~static_cast<size_t>(7);
  size_t count = 0;
  for (const POOLCHUNK* chunk = chunks_; chunk; chunk = chunk->next) {
    const char* base = reinterpret_cast<const char*>(chunk);
    for (size_t at = header; at < chunk->used;) {
      const GRFINDEXNODE* node = reinterpret_cast<const GRFINDEXNODE*>(base + at);
      if (node->linked) array[count++] = &node->entry;
      at += node->size;
    }
  }
  VORN_CHECK(count == table_.Count() - bulkCount_);
  if (sortedByOffset) GrfSortByOffset(array, count);
}

namespace {

struct SORTKEY {
  uint64_t offset;
  const GRFENTRY* entry;
};

}  // namespace

void GrfSortByOffset(const GRFENTRY** array, size_t count) {
  if (count < 2) return;
  // Least significant digit first, 11 bits a pass, as many passes as the largest
  // offset needs: half a million entries take a few milliseconds.
  CAllocPtr block(Allocate(count * 2 * sizeof(SORTKEY)));
  if (!block) {
    std::sort(array, array + count, [](const GRFENTRY* a, const GRFENTRY* b) {
      return a->offset != b->offset ? a->offset < b->offset : strcmp(a->name, b->name) < 0;
    });
    return;
  }
  SORTKEY* keys = block.as<SORTKEY>();
  SORTKEY* spare = keys + count;
  uint64_t largest = 0;
  for (size_t i = 0; i < count; ++i) {
    keys[i] = {array[i]->offset, array[i]};
    // The OR has the same top bit as the maximum, which is all the pass count needs: offsets up to
    // 3000000 fit in 22 bits and take two passes.
    largest |= keys[i].offset;
  }
  constexpr unsigned kBits = 11;
  for (unsigned shift = 0; shift < 64 && (largest >> shift) != 0; shift += kBits) {
    size_t counts[1u << kBits] = {};
    for (size_t i = 0; i < count; ++i) ++counts[(keys[i].offset >> shift) & ((1u << kBits) - 1)];
    size_t total = 0;
    // Turns the counts into start positions: 3, 0, 2 become 0, 3, 3.
    for (size_t& c : counts) {
      const size_t here = c;
      c = total;
      total += here;
    }
    // Scanning forward keeps equal digits in their order, on which the result of the earlier
    // passes depends.
    for (size_t i = 0; i < count; ++i) spare[counts[(keys[i].offset >> shift) & ((1u << kBits) - 1)]++] = keys[i];
    std::swap(keys, spare);
  }
  // After the swap keys is the half written last, whether the passes were odd or even in number.
  for (size_t i = 0; i < count; ++i) array[i] = keys[i].entry;
  // Equal offsets (empty entries, damaged tables) in the order of their names.
  for (size_t i = 0; i < count;) {
    size_t end = i + 1;
    while (end < count && array[end]->offset == array[i]->offset) ++end;
    if (end - i > 1)
      std::sort(array + i, array + end, [](const GRFENTRY* a, const GRFENTRY* b) { return strcmp(a->name, b->name) < 0; });
    i = end;
  }
}
