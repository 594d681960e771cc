#pragma once
// Reads what a screen reader is told of a window, from outside its process, as one
// does: AccessibleObjectFromWindow for the window's client object, then its name,
// role, state and value.
#include <windows.h>

#include <string>

struct ACCESSIBLESEEN {
  bool found = false;  // an object was handed out
  std::string name;    // UTF-8
  long role = 0;
  long state = 0;
  bool hasValue = false;
  std::string value;   // UTF-8
};
ACCESSIBLESEEN ReadAccessible(HWND window);
