#pragma once
// The status line's text while a file downloads: its name, how much of how much in
// readable units, the rate and the time left ("maps.zip - 12.3 of 480.0 MB, 8.1 MB/s,
// 58 s left", from the string table of the system's language), and whether it went on
// from an earlier download. The rate is smoothed over samples half a second apart, so
// neither it nor the time left jumps with every block.
#include <windows.h>
#include <stdint.h>

// What the meter has seen of the current download.
struct DOWNLOADMETER {
  bool started;        // a first progress came
  bool resumed;        // its first progress already counted bytes from before
  uint32_t lastDone;   // at the last sample
  DWORD lastTick;
  double rate;         // smoothed bytes per second, 0 until the first sample
};

// A new download (its Downloading status); the next progress is its first.
void ResetDownloadMeter(DOWNLOADMETER* meter);
// A progress of the download at time now (milliseconds).
void SampleDownloadMeter(DOWNLOADMETER* meter, uint32_t done, uint32_t total, DWORD now);
// The text for the status line; strings is the module with the string tables, or
// null for the English texts.
void FormatDownloadText(HINSTANCE strings, const char* name, const DOWNLOADMETER& meter,
                        uint32_t done, uint32_t total, char* text, size_t size);
