/*
 * Links recorded entries by name in a hash table; key and entry are borrowed from the source's
 * index, so a node gives up its reference only once it is unlinked.
 */
#include "patcher/grf/grf_pending.h"

#include <algorithm>
#include <functional>

struct CGrfPendingIndex::NODE {
  GRFNAMENODE link;  // first: nodes are found through their links
  GRFPENDING value;
};

void CGrfPendingIndex::ReleaseNode(GRFNAMENODE* link, void*) {
  NODE* node = reinterpret_cast<NODE*>(link);
  GrfClose(&node->value.source);
  Free(node);
}

CGrfPendingIndex::~CGrfPendingIndex() { table_.Destroy(ReleaseNode, nullptr); }

bool CGrfPendingIndex::Record(GRFARCHIVE* source, const GRFENTRY* entry) {
  NODE* node = static_cast<NODE*>(AllocateZeroed(sizeof(NODE)));
  if (!node) return false;
  node->link.key = entry->name;
  node->link.hash = GrfNameHash(entry->name, &node->link.length);
  node->value.entry = entry;
  // Taken before the displaced node is released: recording a name again from the same archive
  // could otherwise drop its last reference.
  GrfAddRef(source, &node->value.source);
  GRFNAMENODE* old = table_.Insert(&node->link);
  if (old) ReleaseNode(old, nullptr);
  // Remove and replacement never lower this, so it is an upper bound for the entries still
  // recorded.
  if (entry->alignedSize > largestAligned_) largestAligned_ = entry->alignedSize;
  return true;
}

void CGrfPendingIndex::Remove(const char* name) {
  GRFNAMENODE* old = table_.Remove(name);
  if (old) ReleaseNode(old, nullptr);
}

// The copied values take no references of their own and rely on the nodes staying recorded.
void CGrfPendingIndex::Export(GRFPENDING* array) const {
  uint32_t chain = 0;
  GRFNAMENODE* link = nullptr;
  size_t count = 0;
  while (table_.Next(&chain, &link)) array[count++] = reinterpret_cast<NODE*>(link)->value;
  std::sort(array, array + count, [](const GRFPENDING& a, const GRFPENDING& b) {
    if (a.source != b.source) return std::less<GRFARCHIVE*>()(a.source, b.source);
    return a.entry->offset < b.entry->offset;
  });
}
