/*
 * Changes text values in a version resource by taking it apart and writing it anew. ParseBlock
 * turns the bytes into a tree of blocks, SetVersionStrings edits the entries of each string table
 * in that tree, and WriteBlock lays the tree out again with fresh lengths and padding. Blocks that
 * are not edited keep their type, key and value bytes as parsed.
 */
#include "app/tool/version_strings.h"

#include <windows.h>
#include <string.h>

#include "app/tool/byte_string.h"

namespace {

// One block of the resource: wLength, wValueLength, wType, the key as UTF-16 with its
// NUL, padding to 4 bytes, the value, padding, then the child blocks, each starting
// on a 4-byte boundary. wValueLength counts characters for text (wType 1) and bytes
// for binary values (wType 0).
struct VERSIONBLOCK {
  std::wstring key;
  WORD type = 0;
  std::string value;  // as stored; text values with their closing NUL
  std::vector<VERSIONBLOCK> children;
};

constexpr size_t kBlockHeader = 6;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t Align4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

void SetWord(std::string* out, size_t at, WORD value) {
  (*out)[at] = static_cast<char>(value & 0xFF);
  (*out)[at + 1] = static_cast<char>(value >> 8);
}

// The block at offset, within end; false for bytes that are not a block.
bool ParseBlock(const std::string& bytes, size_t offset, size_t end, VERSIONBLOCK* block) {
  // The first test keeps end - offset from wrapping below zero.
  if (offset > end || end - offset < kBlockHeader) return false;
  const size_t length = ReadWord(bytes, offset);
  const size_t valueLength = ReadWord(bytes, offset + 2);
  block->type = ReadWord(bytes, offset + 4);
  // The lower bound also makes every child at least a header long, so the loop over the children
  // moves forward and ends.
  if (length < kBlockHeader || length > end - offset) return false;
  const size_t blockEnd = offset + length;
  size_t at = offset + kBlockHeader;
  for (;;) {
    // A key whose NUL does not come before the block's end makes the block invalid.
    if (blockEnd - at < 2) return false;
    wchar_t c = static_cast<wchar_t>(ReadWord(bytes, at));
    at += 2;
    if (c == 0) break;
    block->key.push_back(c);
  }
  at = Align4(at);
  // A text value of 12 characters takes 24 bytes; a binary length is in bytes already.
  size_t valueBytes = block->type == 1 ? valueLength * 2 : valueLength;
  // A block may end right after its key, without padding, so the aligned offset can lie past its
  // end. The two clamps keep the subtraction and substr in range, and a value said to be longer
  // than its block is cut there.
  if (at > blockEnd) at = blockEnd;
  if (valueBytes > blockEnd - at) valueBytes = blockEnd - at;
  block->value = bytes.substr(at, valueBytes);
  at = Align4(at + valueBytes);
  while (at < blockEnd) {
    VERSIONBLOCK child;
    if (!ParseBlock(bytes, at, blockEnd, &child)) return false;
    // A child's length leaves out the padding behind it, hence the rounding: a child at 40 of
    // length 30 ends at 70, and the next starts at 72.
    at = Align4(at + ReadWord(bytes, at));
    block->children.push_back(std::move(child));
  }
  return true;
}

// The length is written as 0 and set once the children are out, when the size is known. Padding
// goes in front of a block, so it counts in the parent's length but not in that of the sibling
// before it.
void WriteBlock(const VERSIONBLOCK& block, std::string* out) {
  while (out->size() % 4) out->push_back(0);
  const size_t start = out->size();
  AppendWord(out, 0);
  AppendWord(out, static_cast<WORD>(block.type == 1 ? block.value.size() / 2 : block.value.size()));
  AppendWord(out, block.type);
  for (wchar_t c : block.key) AppendWord(out, static_cast<WORD>(c));
  AppendWord(out, 0);
  while (out->size() % 4) out->push_back(0);
  *out += block.value;
  for (const VERSIONBLOCK& child : block.children) WriteBlock(child, out);
  SetWord(out, start, static_cast<WORD>(out->size() - start));
}

// Folds only the letters a to z. The narrow byte goes through unsigned char so that values above
// 127 do not turn negative.
bool SameKey(const std::wstring& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = static_cast<unsigned char>(b[i]);
    if (x >= L'a' && x <= L'z') x = x - L'a' + L'A';
    if (y >= L'a' && y <= L'z') y = y - L'a' + L'A';
    if (x != y) return false;
  }
  return true;
}

// "AB" becomes 6 bytes with its NUL, which WriteBlock counts as 3 characters.
std::string TextValue(const std::wstring& text) {
  std::string value;
  for (wchar_t c : text) AppendWord(&value, static_cast<WORD>(c));
  AppendWord(&value, 0);
  return value;
}

// The string tables: the children of the root's "StringFileInfo" blocks.
std::vector<VERSIONBLOCK*> StringTables(VERSIONBLOCK* root) {
  // The pointers hold only while the vectors that contain the tables are not resized; adding
  // entries inside a table does not move the table.
  std::vector<VERSIONBLOCK*> tables;
  for (VERSIONBLOCK& info : root->children) {
    if (info.key != L"StringFileInfo") continue;
    for (VERSIONBLOCK& table : info.children) tables.push_back(&table);
  }
  return tables;
}

bool ParseRoot(const std::string& resource, VERSIONBLOCK* root) {
  return ParseBlock(resource, 0, resource.size(), root) && root->key == L"VS_VERSION_INFO";
}

}  // namespace

bool SetVersionStrings(const std::string& resource, const VERSIONSTRINGS& values, std::string* out) {
  VERSIONBLOCK root;
  if (!ParseRoot(resource, &root)) return false;
  std::vector<VERSIONBLOCK*> tables = StringTables(&root);
  if (tables.empty()) return false;
  for (VERSIONBLOCK* table : tables) {
    for (const auto& value : values) {
      VERSIONBLOCK* found = nullptr;
      for (VERSIONBLOCK& entry : table->children)
        if (SameKey(entry.key, value.first)) found = &entry;
      if (!found) {
        // Growing the vector may move the entries, so found is taken only after the new one is in
        // place.
        table->children.emplace_back();
        found = &table->children.back();
        found->key.assign(value.first.begin(), value.first.end());
      }
      found->type = 1;
      found->value = TextValue(value.second);
      found->children.clear();
    }
  }
  // Reached only after a successful parse, so a false result leaves *out untouched. The tree holds
  // its own copies, so out may even be the string that resource refers to.
  out->clear();
  WriteBlock(root, out);
  return true;
}

