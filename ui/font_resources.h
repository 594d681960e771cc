#pragma once
// Fonts shipped in the executable as resources of type "TTF", installed for this
// process while the launcher runs, so that "FontFace" can name them.
#include <windows.h>

constexpr unsigned MAX_FONT_RESOURCES = 2;

// One installed font: its temporary files and the path given to the system.
// Both files are held open without delete sharing while the font is installed, so
// that another launcher's sweep of stale temporary files passes them over (where the
// system needs a file to itself, CTempFilesLock keeps the sweep away meanwhile).
struct FONTRESOURCE {
  HANDLE fontFile;              // open for deletion when closed, or INVALID_HANDLE_VALUE
  HANDLE resourceFile;          // the resource file read-only, or INVALID_HANDLE_VALUE
  char path[MAX_PATH];          // what was added: the resource file, else the font file
  char fontPath[MAX_PATH];      // the font bytes, "~afr....ttf"
  char resourcePath[MAX_PATH];  // the scalable font resource made from them, or ""
};

// Installs the executable's "TTF" resources, every language of every name, until two
// are installed; ones that fail are skipped. Returns how many are installed now.
unsigned LoadFontResources();
// Installs one resource; null when it cannot be written or installed.
FONTRESOURCE* AddFontFromResource(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
// Removes one font and deletes its files and its record.
void RemoveFontFromResource(FONTRESOURCE* font);
// Removes every font LoadFontResources installed.
void ReleaseFontResources();
