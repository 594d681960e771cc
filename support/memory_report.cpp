/*
 * Turns the allocator's counters into a text report and shows it in a message box.
 * FormatMemoryReport takes one set of statistics and writes it to the caller's buffer;
 * ShowMemoryReport supplies that buffer and picks the icon from HasLeaks.
 */
#include <windows.h>
#include <stdio.h>

#include "support/allocator.h"

void FormatMemoryReport(char* buffer, size_t size) {
  MEMSTATS s;
  GetAllocatorStatistics(&s);
  SYSTEMTIME now;
  // The time in the report is UTC, not local time.
  GetSystemTime(&now);
  typedef unsigned long long U64;
  // The casts make each counter match %llu whatever its own width, and the arguments must keep the
  // order of the format. Text that does not fit is cut off but still terminated, provided size is
  // not 0.
  snprintf(buffer, size,
           "Stats for %lX at %lX on %04u-%02u-%02u %02u:%02u:%02u:\r\n"
           "- %llu(+%llu) bytes, %llu chunks allocated\r\n"
           "- %llu bytes, %llu chunks peak (independent values)\r\n"
           "- %llu reallocations\r\n"
           "- %llu large-specific allocations\r\n"
           "- %llu explicit zero-initializations\r\n"
           "- %llu broken heads, %llu broken tails\r\n"
           "- %llu attempts to allocate zero bytes, %llu NULL frees\r\n"
           "- %llu(+%llu) bytes, %llu chunks allocated total\r\n"
           "- %llu bytes freed total\r\n"
           "- %X = DEADF00D",
           GetCurrentProcessId(), GetCurrentThreadId(), now.wYear, now.wMonth, now.wDay, now.wHour,
           now.wMinute, now.wSecond, (U64)s.currentBytes, (U64)(s.currentTotal - s.currentBytes),
           (U64)s.currentBlocks, (U64)s.peakBytes, (U64)s.peakBlocks, (U64)s.reallocations,
           (U64)s.largeAllocations, (U64)s.zeroedAllocations, (U64)s.brokenHeads,
           (U64)s.brokenTails, (U64)s.zeroSizeAttempts, (U64)s.nullFrees, (U64)s.totalBytes,
           (U64)s.totalOverhead, (U64)s.totalAllocations, (U64)s.totalFreed, 0xDEADF00Du);
}

void ShowMemoryReport() {
  // On the stack, so the report needs no block from the allocator it describes.
  char text[1024];
  FormatMemoryReport(text, sizeof(text));
  UINT icon = HasLeaks() ? MB_ICONERROR : MB_ICONINFORMATION;
  MessageBoxA(nullptr, text, "RevEre Memory Report", MB_OK | icon);
}
