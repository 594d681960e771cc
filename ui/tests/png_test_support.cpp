/*
 * Brings fixtures from disk to the decoder and back as comparable bytes. The manifest is parsed
 * into expectations, and image bytes reach DecodePng through a file stream, a memory stream or a
 * stream driver defined here that can't tell its size. One table of result names serves both the
 * parsing of expectations and the text of failure messages. A stream that can't be opened yields
 * PATCH_E_NORESULT, which is not in that table, so it stays apart from the listed results. The
 * memory and sizeless streams are given the caller's own buffer, so that string has to stay
 * unchanged while they are read.
 */
#include "ui/tests/png_test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <sstream>

#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"
#include "ui/png_decoder.h"

namespace {

struct RESULTNAME {
  const char* name;
  RESULT value;
};

// A result without an entry prints as "unknown", and a manifest line that names it fails the check
// in LoadPngFixtures.
const RESULTNAME kResults[] = {
    {"PNG_OK", PNG_OK},
    {"PNG_E_NOMEMORY", PNG_E_NOMEMORY},
    {"PNG_E_INTERLACED", PNG_E_INTERLACED},
    {"PNG_E_READ", PNG_E_READ},
    {"PNG_E_SIGNATURE", PNG_E_SIGNATURE},
    {"PNG_E_CRC", PNG_E_CRC},
    {"PNG_E_PRIVATE_CRITICAL", PNG_E_PRIVATE_CRITICAL},
    {"PNG_E_UNSUPPORTED_CRITICAL", PNG_E_UNSUPPORTED_CRITICAL},
    {"PNG_E_CHUNK_LENGTH", PNG_E_CHUNK_LENGTH},
    {"PNG_E_IEND_LENGTH", PNG_E_IEND_LENGTH},
    {"PNG_E_CHUNK_ORDER", PNG_E_CHUNK_ORDER},
    {"PNG_E_HEADER", PNG_E_HEADER},
    {"PNG_E_PALETTE_SIZE", PNG_E_PALETTE_SIZE},
    {"PNG_E_PALETTE_TYPE", PNG_E_PALETTE_TYPE},
    {"PNG_E_PALETTE_INDEX", PNG_E_PALETTE_INDEX},
    {"PNG_E_TRNS_SIZE", PNG_E_TRNS_SIZE},
    {"PNG_E_TRNS_TYPE", PNG_E_TRNS_TYPE},
    {"PNG_E_INFLATE", PNG_E_INFLATE},
    {"PNG_E_SHORT_DATA", PNG_E_SHORT_DATA},
    {"PNG_E_FILTER", PNG_E_FILTER},
    {"PNG_E_TRAILING_DATA", PNG_E_TRAILING_DATA},
};

// A stream that cannot tell its size and hands out at most 1,000 bytes a read, as a
// pipe would.
struct SIZELESSSTATE {
  // Borrowed from the caller's string; position never passes size.
  const char* bytes;
  size_t size;
  size_t position;
};
constexpr uint32_t kSizelessTag = 0x5A53504E;

void SizelessClose(void*) {}
bool SizelessRead(void* state, void* buffer, size_t count, size_t* done) {
  SIZELESSSTATE* s = static_cast<SIZELESSSTATE*>(state);
  // Can't wrap, because position stops at size. A 2,500-byte image read with a large buffer
  // arrives as 1000, 1000 and 500 bytes; after that each read succeeds with a count of 0, which is
  // how the end shows.
  size_t n = s->size - s->position;
  if (n > count) n = count;
  if (n > 1000) n = 1000;
  memcpy(buffer, s->bytes + s->position, n);
  s->position += n;
  if (done) *done = n;
  return true;
}
bool SizelessFails(void*) { return false; }
// The refusing operations leave their out parameters untouched.
bool SizelessNoWrite(void*, const void*, size_t, size_t*) { return false; }
bool SizelessNoReadAt(void*, uint64_t, void*, size_t, size_t*) { return false; }
bool SizelessNoWriteAt(void*, uint64_t, const void*, size_t, size_t*) { return false; }
bool SizelessNoSetSize(void*, uint64_t) { return false; }
bool SizelessNoGetSize(void*, uint64_t*) { return false; }
bool SizelessControl(void* state, int direction, uint32_t kind, void* buffer, size_t size, size_t*) {
  if (direction == STREAMCTL_GET && kind == STREAMCTL_INFO && size == sizeof(STREAMDRIVERINFO)) {
    *static_cast<STREAMDRIVERINFO*>(buffer) = STREAMDRIVERINFO{sizeof(SIZELESSSTATE), sizeof(void*), 0};
    return true;
  }
  // The parameter is the address of a string pointer, not the string, hence the double
  // indirection. The exact size check guards that cast.
  if (direction == STREAMCTL_SET && kind == STREAMCTL_OPEN && size == sizeof(void*)) {
    const std::string* bytes = *static_cast<const std::string* const*>(buffer);
    *static_cast<SIZELESSSTATE*>(state) = SIZELESSSTATE{bytes->data(), bytes->size(), 0};
    return true;
  }
  return false;
}
// The entries are matched to the driver's fields by position, so their order matters.
const STREAMDRIVER kSizelessDriver = {
    SizelessClose,     SizelessRead,      SizelessNoWrite,  SizelessNoReadAt, SizelessNoWriteAt,
    SizelessNoSetSize, SizelessNoGetSize, SizelessFails,    SizelessControl,  nullptr,
    nullptr,
};

bool CreateSizelessStream(const std::string* bytes, CStream** out) {
  // Registered once per process; a failed registration is remembered and makes each later call
  // fail too.
  static bool registered = RegisterStreamDriver(kSizelessTag, &kSizelessDriver);
  if (!registered) return false;
  STREAMPARAMS params = {};
  params.flags = STREAMPARAM_OPEN;
  // The address of this function's own parameter, good only during the call. The driver reads it
  // while opening and keeps pointers into the string, which must outlive the stream.
  params.openParam = &bytes;
  params.openParamSize = sizeof(bytes);
  return CreateStream(kSizelessTag, &params, out);
}

}  // namespace

std::string PngFixturePath(const std::string& file) { return BinaryPath("fixtures\\png\\") + file; }

std::string ReadFixture(const std::string& file) {
  std::string bytes;
  // A failed read doesn't stop the test; the caller goes on with the bytes as they stand.
  EXPECT_TRUE(ReadWholeFile(PngFixturePath(file), &bytes)) << file;
  return bytes;
}

// The suffix follows the whole name: a.png has its pixels in a.png.rgba.
std::string ExpectedPixels(const PNGFIXTURE& fixture) { return ReadFixture(fixture.file + ".rgba"); }

const char* PngResultName(RESULT result) {
  for (const RESULTNAME& r : kResults)
    if (r.value == result) return r.name;
  return "unknown";
}

std::vector<PNGFIXTURE> LoadPngFixtures() {
  std::vector<PNGFIXTURE> fixtures;
  std::istringstream lines(ReadFixture("manifest.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    PNGFIXTURE f = {};
    std::string expect, checks;
    // A line without six readable fields, such as a blank one, is skipped without a failure; the
    // count check at the end notices when too few remain.
    if (!(fields >> f.file >> expect >> f.options >> f.width >> f.height >> checks)) continue;
    // Stays in place when no name matches, which the check after the loop reports.
    f.expect = PATCH_E_NORESULT;
    for (const RESULTNAME& r : kResults)
      if (expect == r.name) f.expect = r.value;
    EXPECT_NE(f.expect, PATCH_E_NORESULT) << "unknown result " << expect;
    f.claim = checks == "claim";
    fixtures.push_back(f);
  }
  EXPECT_GT(fixtures.size(), 100u) << "the PNG fixtures are missing";
  return fixtures;
}

// Reads the manifest anew on each call and returns a copy of the first exact match.
PNGFIXTURE FindPngFixture(const std::string& file) {
  for (const PNGFIXTURE& f : LoadPngFixtures())
    if (f.file == file) return f;
  ADD_FAILURE() << "no fixture " << file;
  return PNGFIXTURE{};
}

const char* SourceName(PngSource source) {
  switch (source) {
    case PngSource::kFile:
      return "file stream";
    case PngSource::kMemory:
      return "memory stream";
    default:
      return "stream without size";
  }
}

RESULT DecodeBytes(const std::string& bytes, uint32_t options, PngImage** image) {
  CStreamRef stream;
  // On this path the image pointer isn't written, so callers set it to null beforehand.
  if (!CreateMemoryStream(const_cast<char*>(bytes.data()), bytes.size(), stream.put())) return PATCH_E_NORESULT;
  return DecodePng(stream.get(), options, image);
}

RESULT DecodeFixture(const PNGFIXTURE& fixture, const std::string& bytes, PngSource source,
                     PngImage** image) {
  CStreamRef stream;
  bool opened = false;
  switch (source) {
    case PngSource::kFile:
      // Reads the file itself and ignores the bytes argument, so changed bytes need one of the
      // other sources.
      opened = OpenReadStream(PngFixturePath(fixture.file).c_str(), FILE_FLAG_SEQUENTIAL_SCAN, nullptr, stream.put());
      break;
    case PngSource::kMemory:
      opened = CreateMemoryStream(const_cast<char*>(bytes.data()), bytes.size(), stream.put());
      break;
    case PngSource::kSizeless:
      opened = CreateSizelessStream(&bytes, stream.put());
      break;
  }
  if (!opened) return PATCH_E_NORESULT;
  return DecodePng(stream.get(), fixture.options, image);
}

std::string PixelsOf(const PngImage* image) {
  // The explicit length keeps zero bytes in the string, and widening the width first makes the
  // product a size_t. A 3 x 2 image gives 24 bytes.
  return std::string(reinterpret_cast<const char*>(PngPixels(image)),
                     static_cast<size_t>(PngWidth(image)) * PngHeight(image) * 4);
}

std::string FirstPixelDifference(const std::string& got, const std::string& want, uint32_t width) {
  if (got.size() != want.size()) return "sizes differ: " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  // Steps by whole RGBA pixels. With a width of 5, a difference at byte 28 is pixel 7, reported as
  // (2, 1). The width must not be 0 when there is a difference, since it divides.
  for (size_t i = 0; i < got.size(); i += 4) {
    if (memcmp(got.data() + i, want.data() + i, 4) == 0) continue;
    const auto* g = reinterpret_cast<const unsigned char*>(got.data() + i);
    const auto* w = reinterpret_cast<const unsigned char*>(want.data() + i);
    char text[160];
    snprintf(text, sizeof(text), "pixel (%zu, %zu) is %u,%u,%u,%u, expected %u,%u,%u,%u", i / 4 % width, i / 4 / width,
             g[0], g[1], g[2], g[3], w[0], w[1], w[2], w[3]);
    return text;
  }
  return "";
}
