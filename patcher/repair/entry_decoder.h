#pragma once
// Decoding one GRF entry's stored bytes to its content and hashing it: for the check
// of a local archive and for bytes fetched from the reference archive. One decoder per
// thread; it keeps its inflate state and buffers between entries.
#include <stddef.h>
#include <stdint.h>

#include <zlib.h>

#include "patcher/repair/repair_manifest.h"
#include "support/sha256.h"

struct ENTRYSHAPE {
  uint32_t compressedSize;
  uint32_t alignedSize;
  uint32_t realSize;
  uint8_t flags;   // GRF_ENTRY_*
  bool lzss;       // an archive of version 0x12
};

class CEntryDecoder {
 public:
  CEntryDecoder() = default;
  ~CEntryDecoder();
  CEntryDecoder(const CEntryDecoder&) = delete;
  CEntryDecoder& operator=(const CEntryDecoder&) = delete;

  // stored holds the entry's bytes (size of them: the aligned size, or at least the
  // stored size when not encrypted). False when they do not decode to exactly the
  // real size (damage) or memory ran out (*memory set).
  bool Hash(const uint8_t* stored, size_t size, const ENTRYSHAPE& shape, CONTENTHASH* out, bool* memory);
  // The content of the last Hash (realSize bytes).
  const uint8_t* Content() const { return content_; }
  // The stored bytes as the archive keeps them, decrypted (valid after Hash of an
  // encrypted entry; otherwise the bytes given).
  const uint8_t* Plain() const { return plain_; }

 private:
  bool Reserve(uint8_t** buffer, size_t* capacity, size_t size);

  z_stream z_ = {};
  bool zReady_ = false;
  uint8_t* out_ = nullptr;
  size_t outSize_ = 0;
  uint8_t* scratch_ = nullptr;
  size_t scratchSize_ = 0;
  const uint8_t* content_ = nullptr;
  const uint8_t* plain_ = nullptr;
  CSha256 hash_;
};
