#include "support/pem.h"

#include <string.h>

#include "support/base64.h"

namespace {

const char kBegin[] = "-----BEGIN ";
const char kEnd[] = "-----END ";
const char kDashes[] = "-----";
constexpr size_t kBeginLength = sizeof(kBegin) - 1;
constexpr size_t kEndLength = sizeof(kEnd) - 1;
constexpr size_t kDashesLength = sizeof(kDashes) - 1;
constexpr size_t kLineWidth = 64;

bool StartsWith(const char* at, const char* end, const char* prefix, size_t length) {
  return static_cast<size_t>(end - at) >= length && memcmp(at, prefix, length) == 0;
}

const char* LineEnd(const char* at, const char* end) {
  while (at < end && *at != '\n') ++at;
  return at;
}

const char* NextLine(const char* at, const char* end) {
  at = LineEnd(at, end);
  return at < end ? at + 1 : end;
}

// A marker line "<prefix>LABEL-----" (a CR before its LF allowed); the label.
bool ReadMarker(const char* line, const char* end, const char* prefix, size_t prefixLength,
                const char** label, size_t* labelLength) {
  if (!StartsWith(line, end, prefix, prefixLength)) return false;
  const char* stop = LineEnd(line, end);
  if (stop > line && stop[-1] == '\r') --stop;
  const char* name = line + prefixLength;
  if (stop - name < static_cast<ptrdiff_t>(kDashesLength) || memcmp(stop - kDashesLength, kDashes, kDashesLength) != 0)
    return false;
  *label = name;
  *labelLength = static_cast<size_t>(stop - kDashesLength - name);
  return true;
}

}  // namespace

bool NextPemBlock(const char** cursor, const char* end, PEMBLOCK* block) {
  for (const char* line = *cursor; line < end; line = NextLine(line, end)) {
    const char* label = nullptr;
    size_t labelLength = 0;
    if (!ReadMarker(line, end, kBegin, kBeginLength, &label, &labelLength)) continue;
    const char* body = NextLine(line, end);
    for (const char* inner = body; inner < end; inner = NextLine(inner, end)) {
      const char* endLabel = nullptr;
      size_t endLength = 0;
      if (!ReadMarker(inner, end, kEnd, kEndLength, &endLabel, &endLength)) continue;
      if (endLength != labelLength || memcmp(endLabel, label, labelLength) != 0) break;
      block->label = label;
      block->labelLength = labelLength;
      block->body = body;
      block->bodyLength = static_cast<size_t>(inner - body);
      *cursor = NextLine(inner, end);
      return true;
    }
  }
  *cursor = end;
  return false;
}

bool IsPemLabel(const PEMBLOCK& block, const char* label) {
  return strlen(label) == block.labelLength && memcmp(block.label, label, block.labelLength) == 0;
}

bool FormatPem(const char* label, const uint8_t* der, size_t size, char* text, size_t textSize,
               size_t* length) {
  char line[2048];
  if (size > 3 * (sizeof(line) / 4) - 3 || !EncodeBase64Line(der, size, line, sizeof(line))) return false;
  size_t encoded = strlen(line);
  size_t labelLength = strlen(label);
  size_t lines = (encoded + kLineWidth - 1) / kLineWidth;
  size_t needed = kBeginLength + labelLength + kDashesLength + 1 + encoded + lines + kEndLength + labelLength +
                  kDashesLength + 1 + 1;
  if (needed > textSize) return false;
  char* out = text;
  auto put = [&out](const char* part, size_t n) {
    memcpy(out, part, n);
    out += n;
  };
  put(kBegin, kBeginLength);
  put(label, labelLength);
  put(kDashes, kDashesLength);
  put("\n", 1);
  for (size_t at = 0; at < encoded; at += kLineWidth) {
    put(line + at, encoded - at < kLineWidth ? encoded - at : kLineWidth);
    put("\n", 1);
  }
  put(kEnd, kEndLength);
  put(label, labelLength);
  put(kDashes, kDashesLength);
  put("\n", 1);
  *out = '\0';
  *length = static_cast<size_t>(out - text);
  return true;
}
