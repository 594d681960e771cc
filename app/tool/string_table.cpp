#include "app/tool/string_table.h"

#include <string.h>

#include <vector>

namespace {

// The sixteen entries of a block; false when one runs past the end.
bool SplitBlock(const std::string& block, std::vector<std::wstring>* entries) {
  entries->assign(kStringsPerBlock, std::wstring());
  size_t at = 0;
  for (unsigned i = 0; i < kStringsPerBlock; ++i) {
    // A block may end early: the remaining entries are empty.
    if (block.size() - at < 2) return at == block.size();
    unsigned short length = 0;
    memcpy(&length, block.data() + at, 2);
    at += 2;
    if (length > (block.size() - at) / 2) return false;
    (*entries)[i].resize(length);
    if (length) memcpy(&(*entries)[i][0], block.data() + at, length * 2u);
    at += length * 2u;
  }
  return true;
}

}  // namespace

bool ReadStringEntry(const std::string& block, unsigned id, std::wstring* text) {
  std::vector<std::wstring> entries;
  if (!SplitBlock(block, &entries)) return false;
  *text = entries[id % kStringsPerBlock];
  return true;
}

bool SetStringEntry(const std::string& block, unsigned id, const std::wstring& text, std::string* out) {
  std::vector<std::wstring> entries;
  if (!SplitBlock(block, &entries) || text.size() > 0xFFFF) return false;
  entries[id % kStringsPerBlock] = text;
  out->clear();
  for (const std::wstring& entry : entries) {
    unsigned short length = static_cast<unsigned short>(entry.size());
    out->append(reinterpret_cast<const char*>(&length), 2);
    if (length) out->append(reinterpret_cast<const char*>(entry.data()), entry.size() * 2);
  }
  return true;
}
