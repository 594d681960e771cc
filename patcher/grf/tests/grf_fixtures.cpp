/*
 * Builds archive images in memory for the tests and opens and reads them back through the archive
 * code. The builders store each entry, collect a table row pointing at it, and append the table
 * once all offsets are known; the fields that locate the table come last. EncryptEntry and
 * LzssEncode reverse what the reader does. The fault stream is a driver over a string or another
 * stream that logs reads, counts written bytes and fails writes once a budget is spent. The
 * describing helpers open an archive, read its entries into a sorted list and return an error
 * text, empty on success.
 */
#include "patcher/grf/tests/grf_fixtures.h"

#include <windows.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>

#include "patcher/grf/grf_crypt.h"
#include "support/stream.h"

namespace {

// Writes the low byte first whatever the host's byte order: 0x200 becomes 00 02 00 00.
void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Put64(std::string* s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}

// Overwrites in place and does not grow the string, so four bytes must already exist at this
// position.
void Set32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Exchanges the two halves of a byte, 0x61 becoming 0x16. Doing it twice restores the byte, so the
// same step encodes and decodes.
uint8_t Swap(uint8_t c) { return static_cast<uint8_t>((c << 4) | (c >> 4)); }

// The magic is copied by length because it may hold a zero inside. The rest of the 46 bytes stays
// zero until the builder fills in the fields from offset 30.
std::string Header(const char* magic, size_t magicBytes) {
  std::string h(46, '\0');
  memcpy(&h[0], magic, magicBytes);
  return h;
}

// Decides which encryption an old archive's entry gets. Only the part after the last dot counts,
// in any case, so "a.b.GAT" matches and a name without a dot does not.
bool IsHeaderCryptName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return ext == "act" || ext == "gat" || ext == "gnd" || ext == "str";
}

// The shuffle of mixed encryption undone: encryption puts the bytes where the reader's
// shuffle takes them from.
uint8_t Substitute(uint8_t v) {
  // Each pair is looked up from both sides, so applying the substitution twice gives the original
  // byte.
  static const uint8_t pairs[7][2] = {{0x00, 0x2B}, {0x01, 0x68}, {0x48, 0x77}, {0x60, 0xFF},
                                      {0x6C, 0x80}, {0xB9, 0xC0}, {0xEB, 0xFE}};
  for (const auto& p : pairs) {
    if (v == p[0]) return p[1];
    if (v == p[1]) return p[0];
  }
  return v;
}

// Works on a copy, because the block is overwritten while its old bytes are still needed.
void Unshuffle(uint8_t* b) {
  uint8_t in[8];
  memcpy(in, b, 8);
  // Decryption: out = in[3], in[4], in[6], in[0], in[1], in[2], in[5], sub(in[7]).
  b[3] = in[0];
  // The reader's second output byte comes from position 4, so the second original byte has to be
  // stored there.
  b[4] = in[1];
  b[6] = in[2];
  b[0] = in[3];
  b[1] = in[4];
  b[2] = in[5];
  b[5] = in[6];
  b[7] = Substitute(in[7]);
}

// ---- fault stream ----

struct FAULTSTATE {
  // Null when the stream runs on an image. Otherwise it holds a reference that FClose releases.
  CStream* inner;
  // Bytes that may still be written before the stream trips.
  uint64_t budget;
  // Bytes that reached the target, including the part of a cut write that the caller is told
  // failed.
  uint64_t written;
  std::vector<std::pair<uint64_t, uint64_t>>* reads;
  // The caller's string, used in place of inner when set. It is not copied, so it must outlive the
  // stream.
  std::string* image;
  // Once set it stays set, and every later write fails.
  uint32_t tripped;
  // Makes a tripped stream refuse size changes and flushes too. Reads go on working either way.
  uint32_t dead;
  uint32_t lastError;
  uint32_t flushes;
  // Number of the first flush to fail, counted from 1; zero means that none is made to fail.
  uint32_t failFlushFrom;
};

struct FAULTPARAM {
  CStream* inner;
  FAULTOPTIONS options;
};

constexpr uint32_t kFaultTag = 0x544C4146;  // "FALT"
constexpr uint64_t kSector = 512;
// Control kinds of the fault stream alone.
constexpr uint32_t kFaultWritten = 0x100;
constexpr uint32_t kFaultTripped = 0x101;

FAULTSTATE* F(void* s) { return static_cast<FAULTSTATE*>(s); }

void FClose(void* s) {
  if (F(s)->inner) StreamRelease(&F(s)->inner);
}

bool FRead(void*, void*, size_t, size_t* done) {
  if (done) *done = 0;
  return false;  // the archive reads only at offsets
}

bool FReadAt(void* s, uint64_t offset, void* buffer, size_t count, size_t* done) {
  FAULTSTATE* f = F(s);
  // Logs the count asked for before reading, so short reads are logged in full.
  if (f->reads) f->reads->emplace_back(offset, count);
  if (!f->image) return f->inner->ReadAt(offset, buffer, count, done);
  size_t moved = 0;
  // Reading at or past the end succeeds with zero bytes, and a read across it is shortened: 20
  // bytes at offset 90 of a 100-byte image move 10.
  if (offset < f->image->size()) {
    moved = std::min<uint64_t>(count, f->image->size() - offset);
    memcpy(buffer, f->image->data() + offset, moved);
  }
  if (done) *done = moved;
  return true;
}

bool InnerWriteAt(FAULTSTATE* f, uint64_t offset, const void* buffer, size_t count, size_t* moved) {
  if (!f->image) return f->inner->WriteAt(offset, buffer, count, moved);
  // A write beyond the end fills the gap with zeros.
  if (f->image->size() < offset + count) f->image->resize(offset + count, '\0');
  memcpy(&(*f->image)[offset], buffer, count);
  *moved = count;
  return true;
}

// The common way out of a failed write: it marks the stream, sets the error code that FControl
// reports, and tells the caller that nothing was written.
bool Trip(FAULTSTATE* f, size_t* done) {
  f->tripped = 1;
  f->lastError = ERROR_WRITE_FAULT;
  if (done) *done = 0;
  return false;
}

bool FWriteAt(void* s, uint64_t offset, const void* buffer, size_t count, size_t* done) {
  FAULTSTATE* f = F(s);
  if (done) *done = 0;
  // A write that exactly uses up the budget still succeeds. The stream trips on the next one.
  if (f->tripped || f->budget == 0) return Trip(f, done);
  if (count > f->budget) {
    // Like a disk: what reaches it of a cut write ends at a sector boundary.
    uint64_t end = (offset + f->budget) / kSector * kSector;
    // With offset 500 and budget 100 the end is rounded from 600 down to 512, so 12 bytes get
    // through. At offset 600 the rounded end would lie before the start, and the test keeps the
    // subtraction from wrapping.
    size_t part = end > offset ? static_cast<size_t>(end - offset) : 0;
    size_t moved = 0;
    if (part) InnerWriteAt(f, offset, buffer, part, &moved);
    f->written += moved;
    f->budget = 0;
    return Trip(f, done);
  }
  size_t moved = 0;
  bool ok = InnerWriteAt(f, offset, buffer, count, &moved);
  f->budget -= moved;
  f->written += moved;
  if (done) *done = moved;
  return ok;
}

bool FWrite(void*, const void*, size_t, size_t* done) {
  if (done) *done = 0;
  return false;  // the archive writes only at offsets
}

bool FSetSize(void* s, uint64_t size) {
  FAULTSTATE* f = F(s);
  if (f->tripped && f->dead) return false;
  if (!f->image) return f->inner->SetSize(size);
  f->image->resize(size, '\0');
  return true;
}

bool FGetSize(void* s, uint64_t* size) {
  if (!F(s)->image) return F(s)->inner->GetSize(size);
  *size = F(s)->image->size();
  return true;
}

bool FFlush(void* s) {
  FAULTSTATE* f = F(s);
  ++f->flushes;
  // With failFlushFrom 2 the first flush passes and all later ones fail. This does not trip the
  // stream, so writes still go through.
  if (f->failFlushFrom && f->flushes >= f->failFlushFrom) {
    f->lastError = ERROR_WRITE_FAULT;
    return false;
  }
  // Ordering is what the tests check, not durability: skip the costly sync.
  return !(f->tripped && f->dead);
}

bool FControl(void* s, int direction, uint32_t kind, void* buffer, size_t size, size_t* outSize) {
  if (outSize) *outSize = 0;
  if (kind == STREAMCTL_INFO && direction == STREAMCTL_GET && size >= sizeof(STREAMDRIVERINFO)) {
    STREAMDRIVERINFO info = {sizeof(FAULTSTATE), 8, 0};
    memcpy(buffer, &info, sizeof(info));
    return true;
  }
  if (kind == STREAMCTL_OPEN && direction == STREAMCTL_SET && size == 8) {
    // The buffer holds the address of a FAULTPARAM, not the struct itself, which is why the size
    // must be 8, a pointer in a 64-bit build. Its values are copied out here and the address is
    // not kept.
    const FAULTPARAM* p = *static_cast<FAULTPARAM* const*>(buffer);
    // Takes a reference of its own and stores it in the state, to match the release in FClose.
    if (p->inner) p->inner->AddRef(&F(s)->inner);
    F(s)->image = p->options.image;
    F(s)->budget = p->options.budget;
    F(s)->dead = p->options.dead ? 1 : 0;
    F(s)->reads = p->options.reads;
    F(s)->failFlushFrom = p->options.failFlushFrom;
    return true;
  }
  if ((kind == kFaultWritten || kind == kFaultTripped) && direction == STREAMCTL_GET && size == 8) {
    // Both values are handed out as 64 bits, so one size check serves the two kinds.
    uint64_t value = kind == kFaultWritten ? F(s)->written : F(s)->tripped;
    memcpy(buffer, &value, 8);
    return true;
  }
  if (kind == STREAMCTL_LASTERROR && direction == STREAMCTL_GET && size == 4) {
    memcpy(buffer, &F(s)->lastError, 4);
    return true;
  }
  return false;  // size requests fall back to SetSize/GetSize above
}

// The initialisers go by position, so their order has to follow the members of STREAMDRIVER.
// FWrite stands before FReadAt.
const STREAMDRIVER kFaultDriver = {FClose, FRead, FWrite, FReadAt, FWriteAt, FSetSize,
                                   FGetSize, FFlush, FControl, nullptr, nullptr};

}  // namespace

std::string ZlibCompress(const std::string& data) {
  // The buffer starts at zlib's worst case, since compress needs that room up front, and is cut to
  // the real length afterwards.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::string out(length, '\0');
  // Empty input still gives a few bytes of zlib framing, so callers that want nothing stored must
  // test for it themselves.
  compress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(length);
  return out;
}

namespace {

// Copies the bytes because the position may be unaligned. The result matches Put32 on a
// little-endian host.
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v;
  memcpy(&v, s.data() + at, 4);
  return v;
}

}  // namespace

// Finds the table of a modern image and inflates it, so that a test can change rows and pass the
// same positions to JoinModernTable. False means the table did not inflate.
bool SplitModernTable(const std::string& image, size_t* tableAt, size_t* headerSize, std::string* raw) {
  const bool varuv = image.compare(0, 14, std::string("Varuv Azirivo\0", 14)) == 0;
  uint64_t relative = varuv ? (Get32(image, 30) | (static_cast<uint64_t>(Get32(image, 34)) << 32)) : Get32(image, 30);
  *tableAt = static_cast<size_t>(relative + 46);
  *headerSize = varuv ? 12 : 8;
  // The two sizes are the last 8 bytes before the packed data in both layouts. The longer table
  // header just has four more bytes in front.
  uint32_t packed = Get32(image, *tableAt + *headerSize - 8);
  uLongf length = Get32(image, *tableAt + *headerSize - 4);
  raw->assign(length, '\0');
  return uncompress(reinterpret_cast<Bytef*>(&(*raw)[0]), &length,
                    reinterpret_cast<const Bytef*>(image.data() + *tableAt + *headerSize), packed) == Z_OK;
}

// Keeps the image up to the table and drops all that follows, so the table has to be the last
// part, as BuildModernArchive makes it. The table's start does not move and its offset stays
// valid, but the entry count in the header is not updated.
std::string JoinModernTable(const std::string& image, size_t tableAt, size_t headerSize, const std::string& raw) {
  std::string out = image.substr(0, tableAt + headerSize);
  std::string packed = ZlibCompress(raw);
  Set32(&out, tableAt + headerSize - 8, static_cast<uint32_t>(packed.size()));
  Set32(&out, tableAt + headerSize - 4, static_cast<uint32_t>(raw.size()));
  return out + packed;
}

// A greedy encoder: at each position it searches the earlier output for the longest match and
// takes it at once. Items come in groups of up to eight behind one control byte.
std::string LzssEncode(const std::string& data) {
  std::string out;
  size_t pos = 0;
  while (pos < data.size()) {
    // The control byte is known only after its items, so its place is reserved here and filled in
    // after the loop.
    size_t controlAt = out.size();
    out.push_back('\0');
    uint8_t control = 0;
    for (int bit = 0; bit < 8 && pos < data.size(); ++bit) {
      size_t bestLength = 0;
      size_t bestDistance = 0;
      // The distance has to fit in 12 bits.
      size_t maxDistance = std::min<size_t>(pos, 4095);
      for (size_t d = 2; d <= maxDistance; ++d) {
        // A match is held to 17, the largest length the 4-bit field can express, to its own
        // distance, because the decoder rejects overlapping copies, and to the input that is left.
        // That is also why the search starts at distance 2, the shortest length.
        size_t limit = std::min<size_t>({17, d, data.size() - pos});
        size_t l = 0;
        while (l < limit && data[pos - d + l] == data[pos + l]) ++l;
        // Only a longer match replaces the best one, so among equals the nearest wins.
        if (l > bestLength) {
          bestLength = l;
          bestDistance = d;
          if (l == 17) break;
        }
      }
      if (bestLength >= 2) {
        control |= static_cast<uint8_t>(1u << bit);
        // Distance 17 with length 17 gives 17 | 15 << 12, or 0xF011, written as 11 F0.
        unsigned word = static_cast<unsigned>(bestDistance) | (static_cast<unsigned>(bestLength - 2) << 12);
        out.push_back(static_cast<char>(word & 0xFF));
        out.push_back(static_cast<char>(word >> 8));
        pos += bestLength;
      } else {
        out.push_back(data[pos++]);
      }
    }
    out[controlAt] = static_cast<char>(control);
  }
  return out;
}

// Mirrors GrfDecryptEntry and needs the same flags and compressed size. The DES round is its own
// inverse, so the same call serves both ways; only the shuffle needs a reverse. Bytes after the
// last whole block stay unchanged.
void EncryptEntry(uint8_t* data, size_t size, uint8_t flags, uint32_t compressedSize) {
  size_t blocks = size / 8;
  size_t head = std::min<size_t>(blocks, 20);
  for (size_t i = 0; i < head; ++i) DesOneRound(data + 8 * i);
  if (!(flags & GRF_ENTRY_MIXCRYPT)) return;
  uint32_t cycle = GrfMixCycle(compressedSize);
  size_t plain = 0;
  for (size_t i = 20; i < blocks; ++i) {
    if (i % cycle == 0) {
      DesOneRound(data + 8 * i);
      continue;
    }
    // The counter goes up before the test, so the 8th, 15th and 22nd plain blocks are shuffled.
    // The second condition leaves out the very first, whose remainder is also 1.
    if (++plain % 7 == 1 && plain > 7) Unshuffle(data + 8 * i);
  }
}

// Version 0x200 gives the 32-bit layout and 0x300 or above the one with 64-bit offsets. Packed
// entries follow the header, then the compressed table.
std::string BuildModernArchive(const std::vector<FIXTUREENTRY>& entries, uint32_t version) {
  const bool varuv = (version >> 8) >= 3;
  std::string file = varuv ? Header("Varuv Azirivo\0RL", 16) : Header("Razoro da Vozid", 16);
  std::string table;
  for (const FIXTUREENTRY& e : entries) {
    // Directories keep these fixed values and store no data.
    uint32_t compressed = 1097, aligned = 1812, real = 1372;
    uint64_t relative = 1372;
    if (!e.directory) {
      std::string packed = e.data.empty() ? std::string() : ZlibCompress(e.data);
      compressed = static_cast<uint32_t>(packed.size());
      aligned = (compressed + 7) & ~7u;
      real = static_cast<uint32_t>(e.data.size());
      // Offsets count from the end of the 46-byte header, so the first stored entry has 0. This
      // must be taken before the entry is appended. Empty files store nothing and get offset 0 and
      // no file flag.
      relative = e.data.empty() ? 0 : file.size() - 46;
      packed.resize(aligned, '\0');
      file += packed;
    }
    table += e.name;
    table.push_back('\0');
    Put32(&table, compressed);
    Put32(&table, aligned);
    Put32(&table, real);
    table.push_back(static_cast<char>(e.directory ? 0 : (e.data.empty() ? 0 : GRF_ENTRY_FILE)));
    if (varuv) Put64(&table, relative);
    else Put32(&table, static_cast<uint32_t>(relative));
  }
  const uint64_t tableRelative = file.size() - 46;
  std::string packedTable = table.empty() ? std::string() : ZlibCompress(table);
  if (varuv) Put32(&file, 0);
  Put32(&file, static_cast<uint32_t>(packedTable.size()));
  Put32(&file, static_cast<uint32_t>(table.size()));
  file += packedTable;
  const uint32_t count = static_cast<uint32_t>(entries.size());
  std::string fields;
  if (varuv) {
    Put64(&fields, tableRelative);
    Put32(&fields, count);
  } else {
    const uint32_t seed = 5;
    Put32(&fields, static_cast<uint32_t>(tableRelative));
    Put32(&fields, seed);
    // The count is stored with the seed and 7 added: 3 entries with seed 5 become 15.
    Put32(&fields, count + seed + 7);
  }
  Put32(&fields, version);
  // Both layouts fill exactly 16 bytes, 8+4+4 or four times 4, so the replacement keeps the header
  // at 46 bytes.
  file.replace(30, 16, fields);
  return file;
}

std::string BuildOldArchive(const std::vector<FIXTUREENTRY>& entries, uint32_t version) {
  std::string file = Header("Razoro da Vozid", 16);
  std::string table;
  for (const FIXTUREENTRY& e : entries) {
    uint32_t compressed = 1097, aligned = 1812, real = 1372;
    uint32_t relative = 1372;
    if (!e.directory) {
      std::string packed = ZlibCompress(e.data);
      compressed = static_cast<uint32_t>(packed.size());
      // Rounding up to whole blocks, 13 to 16 for instance, lets the encryption cover the last
      // bytes, zero padding included.
      aligned = (compressed + 7) & ~7u;
      real = static_cast<uint32_t>(e.data.size());
      relative = static_cast<uint32_t>(file.size() - 46);
      packed.resize(aligned, '\0');
      uint8_t flags = IsHeaderCryptName(e.name) ? GRF_ENTRY_HEADERCRYPT : GRF_ENTRY_MIXCRYPT;
      // The cycle comes from the compressed size, not the aligned one. A size of 999 has cycle 4,
      // while its aligned 1000 would give 5.
      EncryptEntry(reinterpret_cast<uint8_t*>(&packed[0]), aligned, flags, compressed);
      file += packed;
    }
    std::string field;
    if (version == 0x100) {
      for (char c : e.name) field.push_back(static_cast<char>(Swap(static_cast<uint8_t>(c))));
      field.push_back('\0');
    } else {
      std::string name = e.name;
      name.push_back('\0');
      // The terminator is counted before rounding, so a name of 7 characters takes 8 bytes and one
      // of 8 takes 16.
      name.resize((name.size() + 7) & ~static_cast<size_t>(7), '\0');
      // The DES round comes first and the nibble swap second; a reader has to undo them in the
      // opposite order.
      for (size_t b = 0; b < name.size(); b += 8) DesOneRound(reinterpret_cast<uint8_t*>(&name[b]));
      for (char& c : name) c = static_cast<char>(Swap(static_cast<uint8_t>(c)));
      field = std::string("\x11\x22", 2) + name + std::string("\x33\x44\x55\x66", 4);
    }
    Put32(&table, static_cast<uint32_t>(field.size()));
    table += field;
    // Old tables do not hold the plain sizes: 100 compressed and 300 real bytes are stored as 1115
    // here.
    Put32(&table, compressed + real + 715);
    Put32(&table, aligned + 37579);
    Put32(&table, real);
    table.push_back(static_cast<char>(e.directory ? 0 : GRF_ENTRY_FILE));
    Put32(&table, relative);
  }
  const uint32_t tableRelative = static_cast<uint32_t>(file.size() - 46);
  file += table;
  const uint32_t seed = 17;
  Set32(&file, 30, tableRelative);
  Set32(&file, 34, seed);
  Set32(&file, 38, static_cast<uint32_t>(entries.size()) + seed + 7);
  Set32(&file, 42, version);
  return file;
}

// This layout has no header: offsets count from the start of the file, and the last 9 bytes locate
// the table. Entries of type 1 are LZSS packed, all others stored as they are.
std::string BuildTrailerArchive(const std::vector<FIXTUREENTRY>& entries) {
  std::string file;
  std::string table;
  for (const FIXTUREENTRY& e : entries) {
    std::string stored = e.type == 1 ? LzssEncode(e.data) : e.data;
    uint32_t offset = static_cast<uint32_t>(file.size());
    file += stored;
    // The length has one byte and leaves out the terminator, so names must not exceed 255
    // characters.
    table.push_back(static_cast<char>(e.name.size()));
    table.push_back(static_cast<char>(e.type));
    Put32(&table, offset);
    Put32(&table, static_cast<uint32_t>(stored.size()));
    Put32(&table, static_cast<uint32_t>(e.data.size()));
    for (char c : e.name) table.push_back(static_cast<char>(Swap(static_cast<uint8_t>(c))));
    table.push_back('\0');
  }
  uint32_t tableOffset = static_cast<uint32_t>(file.size());
  file += table;
  uint32_t count = static_cast<uint32_t>(entries.size());
  Put32(&file, tableOffset);
  // The halves of the count are exchanged, so 3 entries are stored as 0x00030000.
  Put32(&file, (count << 16) | (count >> 16));
  file.push_back('\x12');
  return file;
}

bool CreateFaultStream(CStream* inner, const FAULTOPTIONS& options, CStream** out) {
  // A static initialiser runs once, so the driver is registered on the first call only.
  static bool registered = RegisterStreamDriver(kFaultTag, &kFaultDriver);
  (void)registered;
  FAULTPARAM param = {inner, options};
  const FAULTPARAM* address = &param;
  STREAMPARAMS params = {};
  params.flags = STREAMPARAM_OPEN;
  // Passes the address of the pointer, so the driver receives the pointer's 8 bytes. The local
  // param has to live only until the open control has copied it.
  params.openParam = &address;
  params.openParamSize = sizeof(address);
  return CreateStream(kFaultTag, &params, out);
}

uint64_t FaultStreamWritten(CStream* stream) {
  uint64_t value = 0;
  size_t got = 0;
  stream->Control(STREAMCTL_GET, kFaultWritten, &value, sizeof(value), &got);
  return value;
}

bool FaultStreamTripped(CStream* stream) {
  uint64_t value = 0;
  size_t got = 0;
  stream->Control(STREAMCTL_GET, kFaultTripped, &value, sizeof(value), &got);
  return value != 0;
}

// Replaces the contents of out with every entry's name and data. Names are lowercased and the list
// sorted, so archives compare equal whatever their name case or table order.
bool ReadAllEntries(GRFARCHIVE* archive, std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  struct CONTEXT {
    GRFARCHIVE* archive;
    std::vector<std::pair<std::string, std::string>>* out;
    bool ok;
  } context = {archive, out, true};
  bool walked = GrfForEachEntry(
      archive,
      [](uint32_t, uint32_t, const GRFENTRY* e, void* c) {
        CONTEXT* ctx = static_cast<CONTEXT*>(c);
        std::string data(e->realSize, '\0');
        // An empty entry has no buffer to offer and passes null with size 0.
        if (!GrfReadEntry(ctx->archive, e, e->realSize ? &data[0] : nullptr, data.size())) {
          ctx->ok = false;
          return false;
        }
        std::string name = e->name;
        for (char& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        ctx->out->emplace_back(name, data);
        return true;
      },
      &context, 0);
  std::sort(out->begin(), out->end());
  // A failed read is kept in ok, apart from the walk's own result, and either one makes the whole
  // call fail.
  return walked && context.ok;
}

// The archive works directly on the caller's string, so writes change it and it must live until
// the archive is closed.
GRFARCHIVE* OpenImage(std::string* image, uint32_t flags, RESULT* result) {
  FAULTOPTIONS options;
  options.image = image;
  return OpenFaultyImage(options, flags, result);
}

GRFARCHIVE* OpenFaultyImage(const FAULTOPTIONS& options, uint32_t flags, RESULT* result) {
  CStreamRef stream;
  if (!CreateFaultStream(nullptr, options, stream.put())) return nullptr;
  GRFARCHIVE* archive = nullptr;
  RESULT r = 0;
  uint32_t detail = 0;
  if (!GrfOpenStream(stream.get(), flags, &r, &detail, &archive)) archive = nullptr;
  // Not reached when the stream could not be created, so callers should set the result beforehand.
  if (result) *result = r;
  return archive;
}

namespace {

// Reads every entry of an opened archive (null when opening failed with openResult)
// and closes it; "" when all went well, else what failed and its code.
std::string DescribeOpened(GRFARCHIVE* archive, RESULT openResult,
                           std::vector<std::pair<std::string, std::string>>* entries) {
  char text[64];
  if (!archive) {
    wsprintfA(text, "open failed %08X", static_cast<unsigned>(openResult));
    return text;
  }
  bool ok = ReadAllEntries(archive, entries);
  // The code has to be fetched before GrfClose, which takes the archive away.
  RESULT r = GrfResult(archive);
  GrfClose(&archive);
  if (ok) return "";
  wsprintfA(text, "read failed %08X", static_cast<unsigned>(r));
  return text;
}

}  // namespace

// When opening fails, entries keeps its old contents; otherwise it is cleared and refilled. It
// must not be null.
std::string DescribeImage(std::string* image, std::vector<std::pair<std::string, std::string>>* entries) {
  RESULT result = 0;
  GRFARCHIVE* archive = OpenImage(image, GRF_READONLY, &result);
  return DescribeOpened(archive, result, entries);
}

std::string DescribeArchiveFile(const std::string& path,
                                std::vector<std::pair<std::string, std::string>>* entries) {
  GRFARCHIVE* archive = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(path.c_str(), GRF_READONLY, &result, &archive)) archive = nullptr;
  return DescribeOpened(archive, result, entries);
}

// The same size and seed give the same bytes every time, which lets tests rebuild or compare data.
// Each group of 64 holds 40 copies of one letter, then 24 pseudo-random bytes; seed 3 starts with
// 'd'.
std::string PatternBytes(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  // The added 1 gives seed 0 a usable start, because the shifts and XORs below would keep a zero
  // state at zero for good.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Some repetition so the data compresses a little, like real game files.
    s[i] = static_cast<char>((i % 64 < 40) ? ('a' + (i / 64 + seed) % 26) : (x & 0xFF));
  }
  return s;
}
