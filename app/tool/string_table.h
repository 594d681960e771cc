#pragma once
// String-table resources (RT_STRING): block N holds the sixteen entries (N - 1) * 16
// to (N - 1) * 16 + 15, each a 16-bit length followed by that many UTF-16 units, an
// empty entry being length 0. One block per language.
#include <string>

constexpr unsigned kStringsPerBlock = 16;

// The block number that holds entry id.
inline unsigned StringBlockOf(unsigned id) { return id / kStringsPerBlock + 1; }

// Entry id's text from block (which must be the block of id). False when the block is
// damaged (an entry runs past its end).
bool ReadStringEntry(const std::string& block, unsigned id, std::wstring* text);
// A copy of block with entry id set to text, the other entries as they were. False
// when the block is damaged or text is longer than an entry can be.
bool SetStringEntry(const std::string& block, unsigned id, const std::wstring& text, std::string* out);
