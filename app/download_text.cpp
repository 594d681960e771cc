#include "app/download_text.h"

#include <stdio.h>
#include <string.h>

#include "resources/resource_ids.h"

namespace {

constexpr DWORD kSampleMs = 500;     // a rate sample spans at least this
constexpr double kSmoothing = 0.3;   // the weight of a new sample

// The English texts, for a caller without string tables (the operator tool, whose
// output is English throughout).
const char* EnglishText(UINT id) {
  switch (id) {
    case IDS_DOWNLOAD_PROGRESS: return "%s - %s of %s, %s/s, %s";
    case IDS_DOWNLOAD_PROGRESS_RESUMED: return "%s - %s of %s (resumed), %s/s, %s";
    case IDS_DOWNLOAD_STARTED: return "%s - %s of %s";
    case IDS_DOWNLOAD_STARTED_RESUMED: return "%s - %s of %s (resumed)";
    case IDS_TIME_LEFT_SECONDS: return "%u s left";
    case IDS_TIME_LEFT_MINUTES: return "%u min %u s left";
    case IDS_TIME_LEFT_HOURS: return "%u h %u min left";
    default: return "";
  }
}

void LoadText(HINSTANCE strings, UINT id, char* buffer, int size) {
  if (!strings) {
    _snprintf(buffer, static_cast<size_t>(size), "%s", EnglishText(id));
    buffer[size - 1] = 0;
    return;
  }
  if (LoadStringA(strings, id, buffer, size) <= 0) buffer[0] = 0;
}

struct UNIT {
  double size;
  const char* name;
};
const UNIT kUnits[] = {{1.0, "B"}, {1024.0, "KB"}, {1024.0 * 1024, "MB"}, {1024.0 * 1024 * 1024, "GB"}};

// The unit a count of bytes reads best in: bytes below 1 KB, KB below 1 MB, GB from
// 1 GB.
const UNIT& UnitFor(double bytes) {
  if (bytes >= kUnits[3].size) return kUnits[3];
  if (bytes >= kUnits[2].size) return kUnits[2];
  if (bytes >= kUnits[1].size) return kUnits[1];
  return kUnits[0];
}

// The user's decimal separator with the string tables, "." with the English texts.
void DecimalSeparator(HINSTANCE strings, char* separator, int size) {
  if (!strings || GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, size) <= 0)
    strcpy(separator, ".");
}

// "12.3" with the separator given.
void FormatNumber(double value, const char* separator, char* text, size_t size) {
  unsigned long tenths = static_cast<unsigned long>(value * 10 + 0.5);
  _snprintf(text, size, "%lu%s%lu", tenths / 10, separator, tenths % 10);
  text[size - 1] = 0;
}

void FormatAmount(double bytes, const UNIT& unit, bool withUnit, const char* separator, char* text,
                  size_t size) {
  char number[32];
  if (unit.size == 1.0)  // whole bytes have no tenths
    _snprintf(number, sizeof(number), "%lu", static_cast<unsigned long>(bytes + 0.5));
  else
    FormatNumber(bytes / unit.size, separator, number, sizeof(number));
  number[sizeof(number) - 1] = 0;
  _snprintf(text, size, withUnit ? "%s %s" : "%s", number, unit.name);
  text[size - 1] = 0;
}

// "58 s left", "3 min 20 s left", "1 h 5 min left"; longer waits round coarser.
void FormatTimeLeft(HINSTANCE strings, double seconds, char* text, size_t size) {
  char format[128];
  constexpr double kLongest = 99 * 3600.0;  // a crawl: no number beyond what reads
  unsigned long s = static_cast<unsigned long>((seconds < kLongest ? seconds : kLongest) + 0.5);
  if (s < 60) {
    LoadText(strings, IDS_TIME_LEFT_SECONDS, format, sizeof(format));
    _snprintf(text, size, format, static_cast<unsigned>(s));
  } else if (s < 3600) {
    s = (s + 4) / 5 * 5;
    LoadText(strings, IDS_TIME_LEFT_MINUTES, format, sizeof(format));
    _snprintf(text, size, format, static_cast<unsigned>(s / 60), static_cast<unsigned>(s % 60));
  } else {
    unsigned long minutes = (s + 59) / 60;
    LoadText(strings, IDS_TIME_LEFT_HOURS, format, sizeof(format));
    _snprintf(text, size, format, static_cast<unsigned>(minutes / 60), static_cast<unsigned>(minutes % 60));
  }
  text[size - 1] = 0;
}

}  // namespace

void ResetDownloadMeter(DOWNLOADMETER* meter) { memset(meter, 0, sizeof(*meter)); }

void SampleDownloadMeter(DOWNLOADMETER* meter, uint32_t done, uint32_t, DWORD now) {
  if (!meter->started) {
    meter->started = true;
    meter->resumed = done > 0;
    meter->lastDone = done;
    meter->lastTick = now;
    return;
  }
  DWORD elapsed = now - meter->lastTick;
  if (elapsed < kSampleMs || done < meter->lastDone) return;
  double sample = (done - meter->lastDone) * 1000.0 / elapsed;
  meter->rate = meter->rate > 0 ? meter->rate + kSmoothing * (sample - meter->rate) : sample;
  meter->lastDone = done;
  meter->lastTick = now;
}

void FormatDownloadText(HINSTANCE strings, const char* name, const DOWNLOADMETER& meter,
                        uint32_t done, uint32_t total, char* text, size_t size) {
  if (!total) {  // no length was declared: the bytes so far
    _snprintf(text, size, "%s - %lu", name, static_cast<unsigned long>(done));
    text[size - 1] = 0;
    return;
  }
  char separator[8];
  DecimalSeparator(strings, separator, sizeof(separator));
  const UNIT& unit = UnitFor(total);
  char have[32], whole[32];
  FormatAmount(done, unit, false, separator, have, sizeof(have));
  FormatAmount(total, unit, true, separator, whole, sizeof(whole));
  char format[256];
  bool timed = meter.rate > 0 && done < total;
  UINT id = timed ? (meter.resumed ? IDS_DOWNLOAD_PROGRESS_RESUMED : IDS_DOWNLOAD_PROGRESS)
                  : (meter.resumed ? IDS_DOWNLOAD_STARTED_RESUMED : IDS_DOWNLOAD_STARTED);
  LoadText(strings, id, format, sizeof(format));
  if (!timed) {
    _snprintf(text, size, format, name, have, whole);
  } else {
    char rate[32], left[128];
    FormatAmount(meter.rate, UnitFor(meter.rate), true, separator, rate, sizeof(rate));
    FormatTimeLeft(strings, (total - done) / meter.rate, left, sizeof(left));
    _snprintf(text, size, format, name, have, whole, rate, left);
  }
  text[size - 1] = 0;
}
