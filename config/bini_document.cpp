/*
 * Keeps a document in memory as sections with their pairs, a string table and a string pool,
 * joined by indexes instead of pointers. Load reads the header and the stored bytes, walks the
 * records through CBIniBody, copies the pool and derives the string table from it; Save goes the
 * other way, from arrays to body to stream. Lookups first turn a text into its string index and
 * then compare indexes. The records precede the pool in the body, so parsing cannot check an index
 * against the strings, and StringAt does it at each use instead.
 */
#include "config/bini_document.h"

#include <string.h>
#include <zlib.h>

#include "config/bini_body.h"

namespace {

constexpr size_t kHeaderSize = sizeof(BINIHEADER);
// Deflate cannot expand data by more than about 1032:1; a header claiming more is
// damaged, and refusing it spares an allocation of up to 4 GiB.
constexpr uint64_t kMaxInflateRatio = 1040;

// The all-ones value of the width marks the end of records and, in a value's place, an empty
// value: 0xFF for width 1, 0xFFFF for width 2. Width 4 is a case of its own because shifting a
// 32-bit number by 32 is undefined.
uint32_t EndIndex(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
}

void WriteIndex(uint8_t* p, uint32_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Grows an array of records to hold at least one more, doubling its capacity.
RESULT GrowArray(void** items, uint32_t* capacity, size_t recordSize) {
  // Capacities run 4, 8, 16 and so on up to 2^31; the next doubling wraps to 0, which the test
  // below catches as smaller than the old capacity. A failure leaves the caller's pointer and
  // capacity as they were.
  uint32_t wanted = *capacity ? *capacity * 2 : 4;
  if (wanted < *capacity || wanted > SIZE_MAX / recordSize) return SUP_E_OVERFLOW;
  void* grown = *items ? Reallocate(wanted * recordSize, *items) : Allocate(wanted * recordSize);
  if (!grown) return SUP_E_OUTOFMEMORY;
  *items = grown;
  *capacity = wanted;
  return SUP_OK;
}

// Keys of the load index: a section by its name index, a pair by its section's
// position and its key index. Neither can be all ones (END ends the records).
uint64_t SectionKey(uint32_t name) { return (0xFFFFFFFFull << 32) | name; }
// Key 5 in the section at position 2 becomes 0x0000000200000005, while a section named 5 becomes
// 0xFFFFFFFF00000005. Section positions stay far below 0xFFFFFFFF, so the two kinds share one
// table without clashing.
uint64_t PairKey(uint32_t section, uint32_t key) {
  return (static_cast<uint64_t>(section) << 32) | key;
}

// What one load has kept, to merge repeated sections and keys in constant time: an
// open-addressing table that grows with the records kept, never with the records read.
class CLoadIndex {
 public:
  CLoadIndex() = default;
  ~CLoadIndex() {
    if (slots_) Free(slots_);
  }
  CLoadIndex(const CLoadIndex&) = delete;
  CLoadIndex& operator=(const CLoadIndex&) = delete;

  // Probes slot after slot from the hashed position. Add keeps at least half of the slots empty,
  // so the walk always meets either the key or an empty slot and ends.
  bool Find(uint64_t key, uint32_t* value) const {
    if (!capacity_) return false;
    for (size_t i = Hash(key) & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
      if (slots_[i].key == kEmpty) return false;
      if (slots_[i].key == key) {
        *value = slots_[i].value;
        return true;
      }
    }
  }
  // The key must not be present yet.
  bool Add(uint64_t key, uint32_t value) {
    // 64 slots take 32 records; the 33rd makes 66 > 64 and doubles the table first. A false return
    // means the table could not grow and nothing was added.
    if ((count_ + 1) * 2 > capacity_ && !Grow()) return false;
    Insert(key, value);
    ++count_;
    return true;
  }

 private:
  struct SLOT {
    uint64_t key;
    uint32_t value;
  };
  static constexpr uint64_t kEmpty = ~0ull;

  // Folds the high half into the low bits, which alone choose the slot. Without that, the same key
  // index in different sections would start at the same slot and probing would turn slow.
  static size_t Hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return static_cast<size_t>(key);
  }
  void Insert(uint64_t key, uint32_t value) {
    size_t i = Hash(key) & (capacity_ - 1);
    while (slots_[i].key != kEmpty) i = (i + 1) & (capacity_ - 1);
    slots_[i].key = key;
    slots_[i].value = value;
  }
  bool Grow() {
    size_t wanted = capacity_ ? capacity_ * 2 : 64;
    if (wanted > SIZE_MAX / sizeof(SLOT)) return false;
    auto* fresh = static_cast<SLOT*>(Allocate(wanted * sizeof(SLOT)));
    if (!fresh) return false;
    // Only the keys need a start value, since the value of an empty slot is not read.
    for (size_t i = 0; i < wanted; ++i) fresh[i].key = kEmpty;
    SLOT* old = slots_;
    size_t oldCapacity = capacity_;
    // The new table must be in place before the old records move, because Insert works on slots_
    // and capacity_. Each record is hashed again, as its slot depends on the capacity. count_
    // stays the same.
    slots_ = fresh;
    capacity_ = wanted;
    for (size_t i = 0; i < oldCapacity; ++i)
      if (old[i].key != kEmpty) Insert(old[i].key, old[i].value);
    if (old) Free(old);
    return true;
  }

  SLOT* slots_ = nullptr;
  size_t capacity_ = 0;  // 0 or a power of two
  size_t count_ = 0;
};

}  // namespace

// For "A" (0x41) the start 0x42 shifted left by 3 is 0x210, and its low byte 0x10 XOR 0xBE, the
// complement of 0x41, gives 0xAE. An empty text gives 0x42.
uint8_t BIniHash(const char* text) {
  uint32_t h = 0x42;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    h = (static_cast<uint32_t>(~*p) ^ (h << 3)) & 0xFF;
  return static_cast<uint8_t>(h);
}

// The limits leave the all-ones value free for END: 255 strings have indexes 0 to 254 and fit one
// byte, while 256 strings would need index 0xFF and so take two.
unsigned BIniIndexWidth(size_t count) {
  if (count < 0x100) return 1;
  if (count < 0x10000) return 2;
  if (count < 0x1000000) return 3;
  return 4;
}

RESULT BIniZlibResult(int zlibResult) {
  switch (zlibResult) {
    case Z_OK: return SUP_OK;
    case Z_ERRNO: return SUP_E_IO;
    case Z_STREAM_ERROR: return SUP_E_INVALIDARG;
    case Z_DATA_ERROR: return SUP_E_BADDATA;
    case Z_MEM_ERROR: return SUP_E_OUTOFMEMORY;
    case Z_BUF_ERROR: return SUP_E_BUFFERTOOSMALL;
    case Z_VERSION_ERROR: return SUP_E_VERSION;
    default: return SUP_E_FAIL;
  }
}

RESULT CBIniDocument::Create(CStream* stream, CBIniDocument** out) {
  *out = nullptr;
  auto* document = new CBIniDocument();
  if (!document) return SUP_E_OUTOFMEMORY;
  if (Failed(document->ResetPool())) {
    delete document;
    return SUP_E_OUTOFMEMORY;
  }
  // The reference is taken after the steps that can fail, so the error path above has none to give
  // back.
  stream->AddRef(&document->stream_);
  *out = document;
  return SUP_OK;
}

void CBIniDocument::Destroy(CBIniDocument** document) {
  CBIniDocument* d = *document;
  if (!d) return;
  *document = nullptr;
  // ClearAll keeps the pool buffer for further use, so it has to be freed separately here.
  d->ClearAll();
  if (d->pool_) Free(d->pool_);
  StreamRelease(&d->stream_);
  delete d;
}

// An empty pool is a single NUL, the closing empty string, so poolUsed_ is at least 1 from Create
// on and AddString can write over the last byte. The buffer is allocated only the first time, so a
// later call cannot fail.
RESULT CBIniDocument::ResetPool() {
  if (!pool_) {
    pool_ = static_cast<char*>(Allocate(1));
    if (!pool_) return SUP_E_OUTOFMEMORY;
    poolCapacity_ = 1;
  }
  pool_[0] = '\0';
  poolUsed_ = 1;
  return SUP_OK;
}

void CBIniDocument::ClearAll() {
  for (uint32_t i = 0; i < sectionCount_; ++i)
    if (sections_[i].pairs) Free(sections_[i].pairs);
  if (sections_) Free(sections_);
  sections_ = nullptr;
  sectionCount_ = sectionCapacity_ = 0;
  if (strings_) Free(strings_);
  strings_ = nullptr;
  stringCount_ = stringCapacity_ = 0;
  // The result can be ignored: Create has already made the pool, so this only resets it.
  ResetPool();
}

const char* CBIniDocument::StringAt(uint32_t index) const {
  // This one test covers damaged indexes and BINI_EMPTY alike, since AddString keeps the string
  // count below 0xFFFFFFFF.
  if (index >= stringCount_) return nullptr;
  return pool_ + strings_[index].offset;
}

RESULT CBIniDocument::ReadStored(const BINIHEADER& header, CAllocPtr* stored) {
  // Refuse sizes the stream or deflate cannot deliver before allocating for them.
  uint64_t streamSize = 0;
  if (stream_->GetSize(&streamSize) && header.storedSize > streamSize - kHeaderSize)
    return SUP_E_SHORTREAD;
  // A plain body is read as it is stored, so its two sizes must agree. For a compressed one the
  // limit below grows with the input: 100 stored bytes may claim up to 100 * 1040 + 1024 = 105024
  // bytes.
  if (header.compression == 0 && header.storedSize != header.uncompressedSize) return SUP_E_BADDATA;
  if (header.compression == 1 &&
      header.uncompressedSize > static_cast<uint64_t>(header.storedSize) * kMaxInflateRatio + 1024)
    return SUP_E_BADDATA;
  stored->reset(Allocate(header.storedSize));
  if (!*stored) return SUP_E_OUTOFMEMORY;
  size_t done = 0;
  if (!stream_->ReadAtFull(kHeaderSize, stored->get(), header.storedSize, &done) ||
      done != header.storedSize)
    return SUP_E_SHORTREAD;
  return SUP_OK;
}

RESULT CBIniDocument::Load() {
  // Clearing first means that a load refused at the header leaves an empty document, not the
  // former content.
  ClearAll();
  BINIHEADER header;
  size_t done = 0;
  if (!stream_->ReadAtFull(0, &header, kHeaderSize, &done) || done != kHeaderSize)
    return SUP_E_SHORTREAD;
  if (header.magic != BINI_MAGIC) return SUP_E_BADDATA;
  if (header.version >= 2 || header.compression >= 2 || (header.widthCode & 0xFC) != 0)
    return SUP_E_NOTSUPPORTED;
  // A size of 0 on either side stands for an empty document and counts as success; the body is not
  // looked at.
  if (header.uncompressedSize == 0 || header.storedSize == 0) return SUP_OK;

  CAllocPtr stored;
  RESULT r = ReadStored(header, &stored);
  if (Failed(r)) return r;
  CBIniBody body(stored.as<uint8_t>(), header.storedSize, header.uncompressedSize,
                 header.compression == 1);
  r = body.Start();
  if (Succeeded(r)) r = ParseSections(&body, (header.widthCode & 3u) + 1);
  if (Succeeded(r)) r = TakePool(&body);
  // Whatever the records or the pool said, a body that does not inflate to exactly
  // its claimed size is reported as such, as inflating it whole would have.
  RESULT inflated = body.Finish();
  if (Failed(inflated)) return inflated;
  if (Failed(r)) return r;
  return RebuildStringTable();
}

// Reads name, then key and value pairs up to END, until an END stands where a name is due. With
// width 1, the bytes 03 05 07 FF 03 05 09 06 08 FF FF give one section named 3 with the pairs 5=7
// and 6=8: the second record continues the first, and the repeated key 5 keeps 7.
RESULT CBIniDocument::ParseSections(CBIniBody* body, unsigned width) {
  const uint32_t end = EndIndex(width);
  CLoadIndex index;
  for (;;) {
    uint32_t name = 0;
    RESULT r = body->ReadIndex(width, &name);
    if (Failed(r)) return r;
    if (name == end) return SUP_OK;
    // A section whose name repeats continues the first one of that name: lookups
    // could only ever reach the first, and the store reads sections by name.
    uint32_t at = 0;
    if (!index.Find(SectionKey(name), &at)) {
      SECTION* section = nullptr;
      r = AppendSection(name, &section);
      if (Failed(r)) return r;
      // The section is remembered by position because a later append may move the array.
      at = sectionCount_ - 1;
      if (!index.Add(SectionKey(name), at)) return SUP_E_OUTOFMEMORY;
    }
    for (;;) {
      uint32_t key = 0, value = 0;
      r = body->ReadIndex(width, &key);
      if (Failed(r)) return r;
      if (key == end) break;
      // The value is read even when the key turns out to be a repeat, or the next read would take
      // it for a key.
      r = body->ReadIndex(width, &value);
      if (Failed(r)) return r;
      // A key already in the section keeps its first value, which every lookup finds;
      // later copies would only cost memory.
      uint32_t ignored = 0;
      if (index.Find(PairKey(at, key), &ignored)) continue;
      // END depends on the width in the file, so it becomes the fixed in-memory mark here;
      // Serialise turns it back into the END of the width it writes.
      r = AppendPair(&sections_[at], key, value == end ? BINI_EMPTY : value);
      if (Failed(r)) return r;
      if (!index.Add(PairKey(at, key), 0)) return SUP_E_OUTOFMEMORY;
    }
  }
}

RESULT CBIniDocument::TakePool(CBIniBody* body) {
  // The pool ends with the first empty string; whatever follows it is ignored. It is
  // copied as it arrives, so its buffer never outgrows twice what the body holds.
  size_t used = 0;
  size_t capacity = 0;
  char* pool = nullptr;
  bool atStringStart = true;
  for (;;) {
    const uint8_t* data = nullptr;
    size_t count = 0;
    RESULT r = body->Peek(&data, &count);
    if (Failed(r)) {
      if (pool) Free(pool);
      // Running out of body before the closing empty string means an unterminated pool, which is
      // damage and not a short stream.
      return r == SUP_E_SHORTREAD ? SUP_E_BADDATA : r;
    }
    size_t take = 0;
    bool closed = false;
    while (take < count && !closed) {
      uint8_t c = data[take++];
      // A NUL closes the pool only where a string would begin. In "a", NUL, "b", NUL, NUL the
      // first two NULs end strings and the third closes the pool. atStringStart lives outside the
      // loop, so this also works when two pieces meet between those NULs.
      closed = c == 0 && atStringStart;
      atStringStart = c == 0;
    }
    if (take > capacity - used) {
      size_t wanted = capacity ? capacity * 2 : 256;
      // Doubling may still be too little for a large piece: a first piece of 1000 pool bytes gets
      // 1000, not 256.
      if (wanted < used + take) wanted = used + take;
      char* grown = static_cast<char*>(pool ? Reallocate(wanted, pool) : Allocate(wanted));
      if (!grown) {
        if (pool) Free(pool);
        return SUP_E_OUTOFMEMORY;
      }
      pool = grown;
      capacity = wanted;
    }
    memcpy(pool + used, data, take);
    used += take;
    // Only the pool's own bytes are consumed; bytes after it are left for Finish to drain.
    body->Skip(take);
    if (closed) break;
  }
  // The old pool is replaced only once the new one is complete, so an error above leaves the
  // document with its empty pool.
  Free(pool_);
  pool_ = pool;
  poolUsed_ = used;
  poolCapacity_ = capacity;
  return SUP_OK;
}

// Walks the pool twice, first to count and then to fill a table of exactly that size. The pool
// "ab", NUL, "c", NUL, NUL gives offsets 0 and 3. The walk relies on the closing empty string to
// stop.
RESULT CBIniDocument::RebuildStringTable() {
  uint32_t count = 0;
  for (size_t pos = 0; pool_[pos]; pos += strlen(pool_ + pos) + 1) ++count;
  if (strings_) Free(strings_);
  strings_ = nullptr;
  stringCount_ = stringCapacity_ = 0;
  if (count == 0) return SUP_OK;
  strings_ = static_cast<STRINGENTRY*>(Allocate(static_cast<size_t>(count) * sizeof(STRINGENTRY)));
  if (!strings_) return SUP_E_OUTOFMEMORY;
  stringCapacity_ = count;
  for (size_t pos = 0; pool_[pos]; pos += strlen(pool_ + pos) + 1) {
    strings_[stringCount_].offset = static_cast<uint32_t>(pos);
    strings_[stringCount_].hash = BIniHash(pool_ + pos);
    ++stringCount_;
  }
  return SUP_OK;
}

// The returned pointer holds until the next append, which may move the array.
RESULT CBIniDocument::AppendSection(uint32_t name, SECTION** out) {
  if (sectionCount_ == sectionCapacity_) {
    void* items = sections_;
    RESULT r = GrowArray(&items, &sectionCapacity_, sizeof(SECTION));
    if (Failed(r)) return r;
    sections_ = static_cast<SECTION*>(items);
  }
  SECTION* section = &sections_[sectionCount_++];
  section->name = name;
  section->count = section->capacity = 0;
  section->pairs = nullptr;
  *out = section;
  return SUP_OK;
}

RESULT CBIniDocument::AppendPair(SECTION* section, uint32_t key, uint32_t value) {
  if (section->count == section->capacity) {
    void* items = section->pairs;
    RESULT r = GrowArray(&items, &section->capacity, sizeof(PAIR));
    if (Failed(r)) return r;
    section->pairs = static_cast<PAIR*>(items);
  }
  section->pairs[section->count].key = key;
  section->pairs[section->count].value = value;
  ++section->count;
  return SUP_OK;
}

// A linear search in which the stored hash spares a strcmp wherever it differs; equal hashes prove
// nothing, so the text is still compared.
RESULT CBIniDocument::FindString(const char* text, uint32_t* index) const {
  uint8_t hash = BIniHash(text);
  for (uint32_t i = 0; i < stringCount_; ++i) {
    if (strings_[i].hash != hash || strcmp(pool_ + strings_[i].offset, text) != 0) continue;
    *index = i;
    return SUP_OK;
  }
  return SUP_E_NOTFOUND;
}

// Adds text without looking for it, so callers go through FindOrAddString to keep each string
// once. text must not be empty: an empty string closes the pool, and a later load would stop
// there.
RESULT CBIniDocument::AddString(const char* text, uint32_t* index) {
  size_t length = strlen(text);
  // Indexes stay below the 4-byte END, offsets and the body within 32 bits.
  if (stringCount_ >= 0xFFFFFFFEu || length > UINT32_MAX - poolUsed_ - 1) return SUP_E_OVERFLOW;
  if (poolCapacity_ - poolUsed_ <= length) {
    size_t wanted = poolUsed_ + length + 1;
    // Doubles when that is more than needed, to keep repeated additions cheap: with capacity 100,
    // 90 bytes used and a text of 20, 111 bytes are needed and 200 are taken.
    if (wanted < poolCapacity_ * 2 && poolCapacity_ * 2 <= UINT32_MAX) wanted = poolCapacity_ * 2;
    char* grown = static_cast<char*>(Reallocate(wanted, pool_));
    if (!grown) return SUP_E_OUTOFMEMORY;
    pool_ = grown;
    poolCapacity_ = wanted;
  }
  if (stringCount_ == stringCapacity_) {
    void* items = strings_;
    RESULT r = GrowArray(&items, &stringCapacity_, sizeof(STRINGENTRY));
    if (Failed(r)) return r;
    strings_ = static_cast<STRINGENTRY*>(items);
  }
  size_t at = poolUsed_ - 1;  // over the closing NUL
  // With a pool of 4 used bytes ("ab", NUL, NUL), adding "c" writes it at offset 3 and its NUL at
  // 4; the new closing NUL goes to 5 and poolUsed_ becomes 6.
  memcpy(pool_ + at, text, length + 1);
  pool_[at + length + 1] = '\0';
  poolUsed_ += length + 1;
  strings_[stringCount_].offset = static_cast<uint32_t>(at);
  strings_[stringCount_].hash = BIniHash(text);
  *index = stringCount_++;
  return SUP_OK;
}

RESULT CBIniDocument::FindOrAddString(const char* text, uint32_t* index) {
  if (Succeeded(FindString(text, index))) return SUP_OK;
  return AddString(text, index);
}

CBIniDocument::SECTION* CBIniDocument::FindSection(const char* name) {
  uint32_t index = 0;
  // A name that is not in the pool cannot name a section, so the search can end here.
  if (Failed(FindString(name, &index))) return nullptr;
  for (uint32_t i = 0; i < sectionCount_; ++i)
    if (sections_[i].name == index) return &sections_[i];
  return nullptr;
}

CBIniDocument::PAIR* CBIniDocument::FindPair(SECTION* section, const char* key) {
  uint32_t index = 0;
  if (Failed(FindString(key, &index))) return nullptr;
  for (uint32_t i = 0; i < section->count; ++i)
    if (section->pairs[i].key == index) return &section->pairs[i];
  return nullptr;
}

// A failure partway undoes nothing: a section or key added before it stays in the document.
RESULT CBIniDocument::SetValue(const char* section, const char* key, const char* value) {
  uint32_t sectionAt = 0;
  SECTION* s = FindSection(section);
  if (s) {
    sectionAt = static_cast<uint32_t>(s - sections_);
  } else {
    // The pool cannot hold an empty string, so an empty name is neither found nor added. The same
    // goes for the key below.
    if (!*section) return SUP_E_INVALIDARG;
    uint32_t name = 0;
    RESULT r = FindOrAddString(section, &name);
    if (Failed(r)) return r;
    r = AppendSection(name, &s);
    if (Failed(r)) return r;
    sectionAt = sectionCount_ - 1;
  }
  PAIR* pair = FindPair(&sections_[sectionAt], key);
  uint32_t pairAt = 0;
  if (pair) {
    pairAt = static_cast<uint32_t>(pair - sections_[sectionAt].pairs);
  } else {
    if (!*key) return SUP_E_INVALIDARG;
    uint32_t name = 0;
    RESULT r = FindOrAddString(key, &name);
    if (Failed(r)) return r;
    // The new key starts out empty, so it reads as empty text if storing its value fails
    // afterwards.
    r = AppendPair(&sections_[sectionAt], name, BINI_EMPTY);
    if (Failed(r)) return r;
    pairAt = sections_[sectionAt].count - 1;
  }
  uint32_t valueIndex = BINI_EMPTY;
  if (value && *value) {
    // The string of a replaced value stays in the pool, as other pairs, keys or sections may use
    // the same index.
    RESULT r = FindOrAddString(value, &valueIndex);
    if (Failed(r)) return r;
  }
  sections_[sectionAt].pairs[pairAt].value = valueIndex;
  return SUP_OK;
}

RESULT CBIniDocument::GetValue(const char* section, const char* key, char** value) {
  *value = nullptr;
  SECTION* s = FindSection(section);
  if (!s) return SUP_E_NOTFOUND;
  PAIR* pair = FindPair(s, key);
  if (!pair) return SUP_E_NOTFOUND;
  // An empty value has an index beyond the table, so StringAt returns null and the caller gets a
  // copy of "".
  const char* text = StringAt(pair->value);
  *value = DuplicateString(text ? text : "");
  return *value ? SUP_OK : SUP_E_OUTOFMEMORY;
}

RESULT CBIniDocument::EnumerateSections(BINISECTIONPROC callback, void* user) {
  for (uint32_t i = 0; i < sectionCount_; ++i) {
    const char* name = StringAt(sections_[i].name);
    // The number passed on is the position in the array, so skipped sections leave gaps in the
    // numbering.
    if (!name) continue;
    if (!callback(this, name, i, user)) return SUP_E_STOPPED;
  }
  return SUP_OK;
}

RESULT CBIniDocument::EnumerateKeys(const char* section, BINIKEYPROC callback, void* user) {
  SECTION* s = FindSection(section);
  if (!s) return SUP_E_NOTFOUND;
  uint32_t at = static_cast<uint32_t>(s - sections_);
  // Indexed afresh on every step: the callback may change the document.
  for (uint32_t i = 0; i < sections_[at].count; ++i) {
    // The pair is copied, but the texts given to the callback point into the pool. Adding a string
    // can move the pool, so a callback that changes the document must copy beforehand what it
    // needs later.
    const PAIR pair = sections_[at].pairs[i];
    const char* key = StringAt(pair.key);
    if (!key) continue;
    const char* value = StringAt(pair.value);
    if (!callback(this, StringAt(sections_[at].name), key, value ? value : "", i, user))
      return SUP_E_STOPPED;
  }
  return SUP_OK;
}

RESULT CBIniDocument::Serialise(uint8_t* body, size_t size, unsigned width) const {
  const uint32_t end = EndIndex(width);
  size_t pos = 0;
  auto put = [&](uint32_t value) {
    // pos never passes size, so the subtraction cannot wrap, and a body larger than Save computed
    // fails instead of writing beyond the buffer.
    if (width > size - pos) return false;
    WriteIndex(body + pos, value, width);
    pos += width;
    return true;
  };
  for (uint32_t i = 0; i < sectionCount_; ++i) {
    const SECTION& s = sections_[i];
    if (!put(s.name)) return SUP_E_FAIL;
    for (uint32_t j = 0; j < s.count; ++j)
      if (!put(s.pairs[j].key) || !put(s.pairs[j].value == BINI_EMPTY ? end : s.pairs[j].value))
        return SUP_E_FAIL;
    if (!put(end)) return SUP_E_FAIL;
  }
  if (!put(end)) return SUP_E_FAIL;
  if (poolUsed_ > size - pos) return SUP_E_FAIL;
  memcpy(body + pos, pool_, poolUsed_);
  return SUP_OK;
}

RESULT CBIniDocument::Save(bool compress) {
  const unsigned width = BIniIndexWidth(stringCount_);
  // The first term is the END that closes the records. Each section then takes two indexes for its
  // name and its own END, and two for each pair. With width 1, a pool of 20 bytes and one section
  // of two pairs, that is 1 + 20 + 2 * 3 = 27 bytes.
  uint64_t size = width + poolUsed_;
  for (uint32_t i = 0; i < sectionCount_; ++i)
    size += static_cast<uint64_t>(width) * 2 * (static_cast<uint64_t>(sections_[i].count) + 1);
  if (size > UINT32_MAX) return SUP_E_OVERFLOW;

  CAllocPtr body(Allocate(static_cast<size_t>(size)));
  if (!body) return SUP_E_OUTOFMEMORY;
  RESULT r = Serialise(body.as<uint8_t>(), static_cast<size_t>(size), width);
  if (Failed(r)) return r;

  CAllocPtr stored = static_cast<CAllocPtr&&>(body);
  uLongf storedSize = static_cast<uLongf>(size);
  if (compress) {
    uLong capacity = compressBound(static_cast<uLong>(size));
    // Each retry allocates a buffer 1024 bytes larger and sets produced again, because compress2
    // overwrites it. After 8 retries a buffer still too small is returned as an error.
    for (int attempt = 0;; ++attempt) {
      CAllocPtr packed(Allocate(capacity));
      if (!packed) return SUP_E_OUTOFMEMORY;
      uLongf produced = capacity;
      int z = compress2(packed.as<Bytef>(), &produced, stored.as<Bytef>(), static_cast<uLong>(size),
                        9);
      if (z == Z_BUF_ERROR && attempt < 8 && capacity <= UINT32_MAX - 1024) {
        capacity += 1024;
        continue;
      }
      if (z != Z_OK) return BIniZlibResult(z);
      // The packed bytes take the place of the plain body, whose length lives on in size for the
      // header.
      stored = static_cast<CAllocPtr&&>(packed);
      storedSize = produced;
      break;
    }
  }

  // Building and packing are finished by now, so running out of memory or a body that is too large
  // leaves the stream's old content alone. From here on that content is gone, and a failed write
  // leaves the stream incomplete.
  if (!stream_->SetSize(0)) return SUP_E_WRITE;
  BINIHEADER header = {};
  header.magic = BINI_MAGIC;
  header.version = BINI_VERSION;
  header.compression = compress ? 1 : 0;
  header.widthCode = static_cast<uint8_t>(width - 1);
  header.uncompressedSize = static_cast<uint32_t>(size);
  header.storedSize = static_cast<uint32_t>(storedSize);
  size_t done = 0;
  if (!stream_->WriteAtFull(0, &header, kHeaderSize, &done) || done != kHeaderSize)
    return SUP_E_WRITE;
  if (!stream_->WriteAtFull(kHeaderSize, stored.get(), storedSize, &done) || done != storedSize)
    return SUP_E_WRITE;
  return SUP_OK;
}
