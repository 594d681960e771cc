/*
 * Turns the stored bytes of one archive entry into its content and hashes that, decrypting and
 * then inflating or LZSS-decoding as the entry requires. Hash leaves Content and Plain pointing at
 * the caller's bytes or at the decoder's own buffers, so neither may be used after the next Hash
 * or once the caller's bytes are gone. The buffers and the zlib state carry over from call to
 * call.
 */
#include "patcher/repair/entry_decoder.h"

#include <string.h>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_crypt.h"
#include "patcher/grf/grf_lzss.h"
#include "support/allocator.h"

CEntryDecoder::~CEntryDecoder() {
  if (zReady_) inflateEnd(&z_);
  if (out_) Free(out_);
  if (scratch_) Free(scratch_);
}

// Does not carry the old bytes over when it grows. If the allocation fails, the old buffer and its
// capacity stay as they were.
bool CEntryDecoder::Reserve(uint8_t** buffer, size_t* capacity, size_t size) {
  if (*capacity >= size) return true;
  size_t wanted = size < 65536 ? 65536 : size;
  uint8_t* grown = static_cast<uint8_t*>(Allocate(wanted));
  if (!grown) return false;
  if (*buffer) Free(*buffer);
  *buffer = grown;
  *capacity = wanted;
  return true;
}

bool CEntryDecoder::Hash(const uint8_t* stored, size_t size, const ENTRYSHAPE& e, CONTENTHASH* out, bool* memory) {
  *memory = false;
  content_ = plain_ = stored;
  const bool encrypted = (e.flags & (GRF_ENTRY_MIXCRYPT | GRF_ENTRY_HEADERCRYPT)) != 0;
  if (e.compressedSize > e.alignedSize || (encrypted && e.alignedSize % 8)) return false;
  if (e.realSize == 0) {
    // The assignment sets *memory and its negation returns false, so the caller can tell lack of
    // memory from damage.
    if (!hash_.Of(nullptr, 0, out->bytes)) return !(*memory = true);
    return true;
  }
  const size_t needed = encrypted ? e.alignedSize : (e.flags & GRF_ENTRY_FILE) ? e.compressedSize : e.realSize;
  if (size < needed) return false;
  const uint8_t* data = stored;
  if (encrypted) {
    if (!Reserve(&scratch_, &scratchSize_, e.alignedSize)) return !(*memory = true);
    memcpy(scratch_, stored, e.alignedSize);
    GrfDecryptEntry(scratch_, e.alignedSize, e.flags, e.compressedSize);
    data = plain_ = scratch_;
  }
  if (!(e.flags & GRF_ENTRY_FILE)) {
    if (e.realSize > needed && !encrypted) return false;
    content_ = data;
    if (!hash_.Of(data, e.realSize, out->bytes)) return !(*memory = true);
    return true;
  }
  if (!Reserve(&out_, &outSize_, e.realSize)) return !(*memory = true);
  if (e.lzss) {
    if (!LzssDecode(data, e.compressedSize, out_, e.realSize)) return false;
  } else {
    if (!zReady_) {
      if (inflateInit(&z_) != Z_OK) return !(*memory = true);
      zReady_ = true;
    } else if (inflateReset(&z_) != Z_OK) {
      return false;
    }
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = e.compressedSize;
    z_.next_out = out_;
    z_.avail_out = e.realSize;
    int rc = inflate(&z_, Z_FINISH);
    if (rc == Z_MEM_ERROR) return !(*memory = true);
    // The stream must end exactly when the output is full: 90 bytes for a real size of 100 leave
    // avail_out at 10 and count as damage.
    if (rc != Z_STREAM_END || z_.avail_out != 0) return false;
  }
  content_ = out_;
  if (!hash_.Of(out_, e.realSize, out->bytes)) return !(*memory = true);
  return true;
}
