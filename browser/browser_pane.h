#pragma once
// Browser panes of the launcher window: one per section "Loriat.Browsers.<name>",
// created by the window's OnCreate after the buttons, in configuration order.
#include <windows.h>
#include <stddef.h>

constexpr const char kInvalidBrowserText[] = "Invalid browser identifier.";
constexpr const char kBrowserFailedText[] = "Failed to create browser.";

// The pane of the section "Loriat.Browsers." + paneName (the item name, e.g.
// "NEWS#300"): the name is checked, "X", "Y", "W", "H" and "Url" (text or #ID) are
// read, and the pane is created. A refused name or a failed pane shows its own box
// (error icon, the name as caption, owned by the launcher) and returns false; the
// caller goes on with the next section either way.
bool CreateBrowserPane(HWND launcher, const char* paneName);

// One pane at (x, y, w, h) of the launcher's client area showing url: an address
// beginning with "http:", "https:" or "res:" (in that letter case) is navigated to as
// it is; anything else is a path below the current folder, opened as a file: address.
// The control ID is the number after the name's "#", else the next automatic ID.
// False when the pane could not be made; a pane that fails after its window was made
// is destroyed again, so nothing is left over the launcher's skin.
bool CreateBrowserPane(HWND launcher, const char* paneName, int x, int y, int w, int h, const char* url);

// The address a pane opens for url with the given current folder; false when it does
// not fit (size includes the NUL).
bool ComposePaneAddress(const char* url, const char* currentFolder, char* out, size_t size);
