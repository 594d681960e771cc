#include "support/message.h"

#include <stdarg.h>
#include <stdio.h>

#include "resources/resource_ids.h"

namespace {

HINSTANCE StringsInstance(HWND owner) {
  if (owner) return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE));
  return GetModuleHandleA(nullptr);
}

bool IsStringId(const char* text) { return reinterpret_cast<ULONG_PTR>(text) < 0x10000; }

UINT StringId(const char* text) { return static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)); }

void LoadText(HINSTANCE instance, UINT id, char* buffer, int size) {
  if (LoadStringA(instance, id, buffer, size) <= 0) buffer[0] = '\0';
}

int ShowMessageFormatV(HWND owner, UINT flags, const char* formatOrId, va_list args) {
  char format[1024];
  if (IsStringId(formatOrId)) {
    LoadText(StringsInstance(owner), StringId(formatOrId), format, sizeof(format));
    formatOrId = format;
  }
  char text[1024];
  vsnprintf(text, sizeof(text), formatOrId, args);
  text[sizeof(text) - 1] = '\0';
  return ShowMessage(owner, text, flags);
}

}  // namespace

int ShowMessage(HWND owner, const char* textOrId, UINT flags) {
  HINSTANCE instance = StringsInstance(owner);
  char caption[64];
  LoadText(instance, IDS_TITLE, caption, sizeof(caption));
  char text[4096];
  if (IsStringId(textOrId)) {
    LoadText(instance, StringId(textOrId), text, sizeof(text));
    textOrId = text;
  }
  return MessageBoxA(owner, textOrId, caption, flags);
}

int ShowMessageFormat(HWND owner, UINT flags, const char* formatOrId, ...) {
  va_list args;
  va_start(args, formatOrId);
  int result = ShowMessageFormatV(owner, flags, formatOrId, args);
  va_end(args);
  return result;
}

int ShowErrorFormat(HWND owner, const char* formatOrId, ...) {
  va_list args;
  va_start(args, formatOrId);
  int result = ShowMessageFormatV(owner, MB_ICONERROR, formatOrId, args);
  va_end(args);
  return result;
}

int OnOutOfMemory(size_t totalBytes, size_t payloadBytes, const MEMSTATS*, void*) {
  // Formatted on the stack: the allocator has just failed.
  char text[128];
  snprintf(text, sizeof(text), "Failed to allocate %llu+%llu bytes of memory.",
           static_cast<unsigned long long>(payloadBytes),
           static_cast<unsigned long long>(totalBytes - payloadBytes));
  int answer = ShowMessage(nullptr, text, MB_RETRYCANCEL | MB_ICONERROR | MB_SYSTEMMODAL);
  return answer == IDRETRY ? MEMFAIL_RETRY : MEMFAIL_GIVE_UP;
}
