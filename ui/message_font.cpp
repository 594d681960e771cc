/*
 * Reads the system's message font in ANSI or wide form. The wide function falls back to the ANSI
 * one and converts its result, so both fail with a zeroed font.
 */
#include "ui/message_font.h"

#include <stddef.h>
#include <string.h>

namespace {

// Sizes without iPaddedBorderWidth: systems before Vista refuse the larger ones.
constexpr UINT kNonClientMetricsSizeA = 340;
constexpr UINT kNonClientMetricsSizeW = 500;
// Stops the build if the structure's layout no longer matches the fixed size passed to the system.
static_assert(offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth) == kNonClientMetricsSizeA, "ANSI metrics size");
static_assert(offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth) == kNonClientMetricsSizeW, "wide metrics size");

}  // namespace

bool GetMessageFontA(LOGFONTA* out) {
  NONCLIENTMETRICSA metrics;
  memset(&metrics, 0, sizeof(metrics));
  metrics.cbSize = kNonClientMetricsSizeA;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSizeA, &metrics, 0)) {
    memset(out, 0, sizeof(*out));
    return false;
  }
  *out = metrics.lfMessageFont;
  return true;
}

bool GetMessageFontW(LOGFONTW* out) {
  NONCLIENTMETRICSW metrics;
  memset(&metrics, 0, sizeof(metrics));
  metrics.cbSize = kNonClientMetricsSizeW;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSizeW, &metrics, 0)) {
    *out = metrics.lfMessageFont;
    return true;
  }
  memset(out, 0, sizeof(*out));
  // Only a missing wide call leads to the fallback; after other errors the zeroed font stands. The
  // memset above leaves the last error untouched.
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;

  LOGFONTA font;
  if (!GetMessageFontA(&font)) return false;
  // The two structures differ in the character type of the face name, so the fields are copied
  // singly.
  out->lfHeight = font.lfHeight;
  out->lfWidth = font.lfWidth;
  out->lfEscapement = font.lfEscapement;
  out->lfOrientation = font.lfOrientation;
  out->lfWeight = font.lfWeight;
  out->lfItalic = font.lfItalic;
  out->lfUnderline = font.lfUnderline;
  out->lfStrikeOut = font.lfStrikeOut;
  out->lfCharSet = font.lfCharSet;
  out->lfOutPrecision = font.lfOutPrecision;
  out->lfClipPrecision = font.lfClipPrecision;
  out->lfQuality = font.lfQuality;
  out->lfPitchAndFamily = font.lfPitchAndFamily;
  // The conversion below reads up to a terminator, so one is ensured here.
  font.lfFaceName[LF_FACESIZE - 1] = '\0';
  // A face name that cannot be converted becomes empty, which leaves the face to the font mapper,
  // and the call still succeeds.
  if (!MultiByteToWideChar(CP_ACP, 0, font.lfFaceName, -1, out->lfFaceName, LF_FACESIZE))
    out->lfFaceName[0] = L'\0';
  return true;
}
