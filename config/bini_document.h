#pragma once
// BIni: a compact binary INI container. A 16-byte header, then a body stored plain or
// zlib-compressed: section records whose names, keys and values are indexes into a
// pool of NUL-terminated strings, each string stored once.
//
// Damaged documents: the loader never reads outside the body or the pool. An index at
// or beyond the number of pool strings names no string: enumerations skip sections
// and keys whose name index is such an index, and a value index of that kind reads
// as the empty text.
//
// Loading keeps what lookups can reach: a section record whose name repeats an
// earlier one continues that section, and a key repeated within a section keeps its
// first value. So the memory a load takes follows the distinct sections and keys a
// document holds, and the body is inflated piece by piece, never into a buffer of the
// size its header claims.
#include <stddef.h>
#include <stdint.h>

#include "support/allocator.h"
#include "support/result.h"
#include "support/stream.h"

constexpr uint32_t BINI_MAGIC = 0x696E4942;  // "BIni"
constexpr uint8_t BINI_VERSION = 1;
constexpr uint32_t BINI_EMPTY = 0xFFFFFFFF;  // in-memory value index of an empty value

#pragma pack(push, 1)
struct BINIHEADER {
  uint32_t magic;
  uint8_t version;           // 0 or 1 are read; 1 is written
  uint8_t compression;       // 0 plain, 1 zlib
  uint8_t widthCode;         // bits 0-1: index width - 1; bits 2-7 must be 0
  uint8_t reserved;
  uint32_t uncompressedSize;
  uint32_t storedSize;
};
#pragma pack(pop)
static_assert(sizeof(BINIHEADER) == 16, "BINIHEADER is 16 bytes");

// h = 0x42, then h = (NOT c) XOR (h << 3) per byte, kept to 8 bits; case-sensitive.
uint8_t BIniHash(const char* text);
// The index width a writer uses for a pool of count strings.
unsigned BIniIndexWidth(size_t count);
// zlib's result mapped to the support family.
RESULT BIniZlibResult(int zlibResult);

class CBIniBody;
class CBIniDocument;
typedef bool (*BINISECTIONPROC)(CBIniDocument* document, const char* section, uint32_t number,
                                void* user);
typedef bool (*BINIKEYPROC)(CBIniDocument* document, const char* section, const char* key,
                            const char* value, uint32_t number, void* user);

class CBIniDocument : public CMemAllocator {
 public:
  // A new empty document holding one reference on stream.
  static RESULT Create(CStream* stream, CBIniDocument** out);
  // Frees everything and releases the stream; clears *document.
  static void Destroy(CBIniDocument** document);

  // Reads the whole document from the stream. A load that fails after the section
  // records began keeps the sections read so far (without strings when the pool was
  // not reached).
  RESULT Load();
  // Writes the whole document, replacing the stream's content.
  RESULT Save(bool compress);
  // Finds or adds the section and the key and sets the value ("" or null: empty).
  RESULT SetValue(const char* section, const char* key, const char* value);
  // A new copy of the value (freed by the caller); SUP_E_NOTFOUND without the section
  // or the key.
  RESULT GetValue(const char* section, const char* key, char** value);
  // SUP_E_STOPPED when the callback stops the walk.
  RESULT EnumerateSections(BINISECTIONPROC callback, void* user);
  // SUP_E_NOTFOUND without the section; SUP_E_STOPPED when the callback stops.
  RESULT EnumerateKeys(const char* section, BINIKEYPROC callback, void* user);

  uint32_t StringCount() const { return stringCount_; }
  uint32_t SectionCount() const { return sectionCount_; }
  // Used bytes of the pool, counting the closing NUL.
  size_t PoolLength() const { return poolUsed_; }

 private:
  struct PAIR {
    uint32_t key;
    uint32_t value;  // BINI_EMPTY for an empty value
  };
  struct SECTION {
    uint32_t name;
    uint32_t count;
    uint32_t capacity;
    PAIR* pairs;
  };
  struct STRINGENTRY {
    uint32_t offset;  // into the pool; offsets survive a pool that moves
    uint8_t hash;
  };

  CBIniDocument() = default;
  ~CBIniDocument() = default;

  void ClearAll();
  RESULT ResetPool();
  RESULT ReadStored(const BINIHEADER& header, CAllocPtr* stored);
  RESULT ParseSections(CBIniBody* body, unsigned width);
  RESULT TakePool(CBIniBody* body);
  RESULT RebuildStringTable();
  RESULT Serialise(uint8_t* body, size_t size, unsigned width) const;
  RESULT FindString(const char* text, uint32_t* index) const;
  RESULT AddString(const char* text, uint32_t* index);
  RESULT FindOrAddString(const char* text, uint32_t* index);
  SECTION* FindSection(const char* name);
  PAIR* FindPair(SECTION* section, const char* key);
  RESULT AppendSection(uint32_t name, SECTION** out);
  static RESULT AppendPair(SECTION* section, uint32_t key, uint32_t value);
  // The string of a valid index; null for an index that names no pool string.
  const char* StringAt(uint32_t index) const;

  CStream* stream_ = nullptr;
  SECTION* sections_ = nullptr;
  uint32_t sectionCount_ = 0;
  uint32_t sectionCapacity_ = 0;
  STRINGENTRY* strings_ = nullptr;
  uint32_t stringCount_ = 0;
  uint32_t stringCapacity_ = 0;
  char* pool_ = nullptr;
  size_t poolUsed_ = 0;
  size_t poolCapacity_ = 0;
};
