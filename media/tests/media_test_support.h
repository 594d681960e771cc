#pragma once
// Shared pieces of the media tests: the clips made at build time, the colours of the
// looping clip as read from the screen, and the configuration keys the media reads.
#include <windows.h>
#include <objbase.h>
#include <string>

#include "config/config_init.h"
#include "tests/helpers/test_env.h"
#include "tests/helpers/test_parent_window.h"

// The clip in the build tree: "loop.mp4" or "damaged.mp4".
inline std::string ClipPath(const char* name) {
  return BinaryPath((std::string("media\\tests\\") + name).c_str());
}

// The parent's own colour: neither of the clip's two.
constexpr COLORREF kParentColour = RGB(255, 0, 255);

enum class Shown { Parent, Red, Blue, Other };

inline Shown Classify(COLORREF c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (c == kParentColour) return Shown::Parent;
  if (r > 150 && g < 100 && b < 100) return Shown::Red;
  if (b > 150 && r < 100 && g < 100) return Shown::Blue;
  return Shown::Other;
}

inline const char* ShownName(Shown s) {
  switch (s) {
    case Shown::Parent: return "parent";
    case Shown::Red: return "red";
    case Shown::Blue: return "blue";
    default: return "other";
  }
}

// What the centre of the parent shows, sampled every 50 ms with the messages pumped,
// for ms milliseconds, or only until the record contains until (" " for the first
// change); repeats are folded, so "red blue red" is a clip that looped. A record that
// must show nothing happening (a held clip) takes the whole time; one that waits for
// frames ends as soon as they came.
inline std::string ShownOverTime(const CTestParentWindow& parent, int x, int y, DWORD ms,
                                 const char* until = nullptr) {
  std::string seen;
  Shown last = Shown::Other;
  bool first = true;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    PumpMessages(50);
    Shown now = Classify(parent.ScreenPixel(x, y));
    if (first || now != last) {
      if (!seen.empty()) seen += ' ';
      seen += ShownName(now);
    }
    last = now;
    first = false;
    if (until && seen.find(until) != std::string::npos) break;
  }
  return seen;
}

inline void SetMediaKeys(const std::string& file, const char* flags, bool developer) {
  GlobalConfig()->Set("Loriat", "MediaBackground", file.c_str());
  GlobalConfig()->Set("Loriat", "MediaBackgroundFlags", flags);
  GlobalConfig()->Set("Loriat", "DevMode", developer ? "1730526148" : "0");
}
