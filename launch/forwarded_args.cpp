#include "launch/forwarded_args.h"

#include <string.h>

#include "support/message.h"
#include "config/config_keys.h"
#include "resources/resource_ids.h"
#include "support/allocator.h"
#include "support/command_line.h"
#include "support/result.h"
#include "support/text.h"

namespace {

constexpr char kOwnSwitchPrefix[] = "-tovanel:";

void ShowForwardingError(HWND window, char rune, uint32_t code) {
  ShowErrorFormat(window, MessageId(IDS_EXTERNAL_ARGS_FAILED), rune, code);
}

bool IsIndexSelector(const char* selector) {
  size_t length = strlen(selector);
  return length > 0 && IsDigits(selector, length, 10);
}

// What one selector forwards: count arguments (0, 1 or 2) from *first on; a selector
// that forwards nothing reports its rune.
struct SELECTION {
  int first;
  int count;
  char rune;
};

// With the arguments path, "-a" and "5", selector "1" gives "-a" alone and selector "-a" gives
// "-a" and "5". Selector "5" is all digits, so it is taken as a position, never as a name, and
// gives N because only 0 to 2 exist.
SELECTION Select(const char* selector, char* const* args, int n) {
  if (IsIndexSelector(selector)) {
    uint32_t k = 0;
    ParseUnsignedChecked(selector, &k, 10, nullptr);
    if (k < static_cast<uint32_t>(n)) return {static_cast<int>(k), 1, 0};
    return {0, 0, 'N'};
  }
  // The search starts at 1, so the launcher's path can be picked by position only. The first match
  // decides; when it is the last argument there is no value to forward, hence V.
  for (int j = 1; j < n; ++j) {
    if (strcmp(args[j], selector) != 0) continue;
    if (j + 1 < n) return {j, 2, 0};
    return {0, 0, 'V'};
  }
  return {0, 0, 'K'};
}

// Keeps the arguments that are not the launcher's own switches, in order.
int DropOwnSwitches(char** args, int count) {
  // Compacts in place: kept never passes i, so no argument is overwritten before it was looked at.
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (!StartsWith(args[i], kOwnSwitchPrefix)) args[kept++] = args[i];
  return kept;
}

}  // namespace

bool BuildForwardedArguments(HWND window, char** text) {
  return BuildForwardedArgumentsFrom(window, GetCommandLineA(), text);
}

bool BuildForwardedArgumentsFrom(HWND window, const char* commandLine, char** text) {
  *text = nullptr;
  if (IsExternalArgsEmpty()) return true;
  int count = 0;
  char** argArray = nullptr;
  if (!SplitCommandLine(commandLine, &count, &argArray)) {
    ShowForwardingError(window, 'A', static_cast<uint32_t>(SUP_E_OUTOFMEMORY));
    return false;
  }
  CAllocPtr args(argArray);
  int n = DropOwnSwitches(argArray, count);

  size_t selectorCount = 0;
  char** selectorArray = nullptr;
  if (!GetExternalArgs(&selectorCount, &selectorArray)) {
    ShowForwardingError(window, 'T', static_cast<uint32_t>(SUP_E_OUTOFMEMORY));
    return false;
  }
  CAllocPtr selectors(selectorArray);

  // Size pass: the unusable selectors are reported here, once.
  bool devMode = IsDevMode();
  size_t total = 0;
  for (size_t i = 0; i < selectorCount; ++i) {
    SELECTION s = Select(selectorArray[i], argArray, n);
    if (s.rune && devMode) ShowForwardingError(window, s.rune, static_cast<uint32_t>(i));
    // The extra 1 is the blank after each piece: "-a" and "5" need 3 + 2 = 5 bytes, and the
    // allocation adds one for the NUL.
    for (int a = s.first; a < s.first + s.count; ++a) total += strlen(argArray[a]) + 1;
  }
  char* result = static_cast<char*>(Allocate(total + 1));
  if (!result) {
    ShowForwardingError(window, 'M', static_cast<uint32_t>(SUP_E_OUTOFMEMORY));
    return false;
  }
  char* out = result;
  for (size_t i = 0; i < selectorCount; ++i) {
    SELECTION s = Select(selectorArray[i], argArray, n);
    for (int a = s.first; a < s.first + s.count; ++a) {
      size_t length = strlen(argArray[a]);
      memcpy(out, argArray[a], length);
      out += length;
      *out++ = ' ';
    }
  }
  *out = '\0';
  *text = result;
  return true;
}
