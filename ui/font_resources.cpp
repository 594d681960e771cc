#include "ui/font_resources.h"

#include <string.h>

#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/temp_sweep.h"

namespace {

constexpr char kFontResourceType[] = "TTF";
constexpr char kTempPrefix[] = "~afr";

// Window thread only: the fonts LoadFontResources installed.
FONTRESOURCE* g_fonts[MAX_FONT_RESOURCES] = {};
unsigned g_fontCount = 0;

void CloseIfOpen(HANDLE* handle) {
  if (*handle != INVALID_HANDLE_VALUE && *handle) CloseHandle(*handle);
  *handle = INVALID_HANDLE_VALUE;
}

// Closes the handles, then deletes what the delete-on-close handles did not.
void DiscardFiles(FONTRESOURCE* font) {
  CloseIfOpen(&font->fontFile);
  CloseIfOpen(&font->resourceFile);
  if (font->resourcePath[0]) DeleteFileA(font->resourcePath);
  if (font->fontPath[0]) DeleteFileA(font->fontPath);
}

bool WriteFontFile(FONTRESOURCE* font, const void* bytes, DWORD size) {
  HANDLE file = MakeTempFileName(kTempPrefix, "ttf", 0, true, font->fontPath, sizeof(font->fontPath));
  if (file == INVALID_HANDLE_VALUE) {
    font->fontPath[0] = '\0';
    return false;
  }
  DWORD written = 0;
  bool whole = WriteFile(file, bytes, size, &written, nullptr) && written == size;
  CloseHandle(file);
  return whole;
}

// A hidden scalable font resource for the font file; false leaves none.
bool MakeScalableResource(FONTRESOURCE* font) {
  char folder[MAX_PATH];
  if (!GetTempFolder(folder, sizeof(folder))) return false;
  // The unique name is reserved by creating the file; the system writes it anew.
  unsigned number = CreateUniqueTempFile(folder, kTempPrefix, "fot", 0, font->resourcePath,
                                         sizeof(font->resourcePath), 0, true, nullptr);
  if (number == 0 && GetLastError() != 0) {
    font->resourcePath[0] = '\0';
    return false;
  }
  if (DeleteFileA(font->resourcePath) && CreateScalableFontResourceA(1, font->resourcePath, font->fontPath, nullptr))
    return true;
  DeleteFileA(font->resourcePath);
  font->resourcePath[0] = '\0';
  return false;
}

BOOL CALLBACK AddFontLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR) {
  if (g_fontCount >= MAX_FONT_RESOURCES) return FALSE;
  FONTRESOURCE* font = AddFontFromResource(module, type, name, language);
  if (font) g_fonts[g_fontCount++] = font;
  return g_fontCount < MAX_FONT_RESOURCES;
}

BOOL CALLBACK AddFontName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR) {
  if (g_fontCount >= MAX_FONT_RESOURCES) return FALSE;
  EnumResourceLanguagesA(module, type, name, AddFontLanguage, 0);
  return g_fontCount < MAX_FONT_RESOURCES;
}

}  // namespace

FONTRESOURCE* AddFontFromResource(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  HRSRC info = FindResourceExA(module, type, name, language);
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  DWORD size = info ? SizeofResource(module, info) : 0;
  if (!bytes || size == 0) return nullptr;

  FONTRESOURCE* font = static_cast<FONTRESOURCE*>(AllocateZeroed(sizeof(FONTRESOURCE)));
  if (!font) return nullptr;
  font->fontFile = INVALID_HANDLE_VALUE;
  font->resourceFile = INVALID_HANDLE_VALUE;
  // The font file is without a handle of ours while the system adds it: the lock keeps
  // another launcher's sweep away until the handle that deletes it is open.
  CTempFilesLock lock;
  if (!WriteFontFile(font, bytes, size)) {
    DiscardFiles(font);
    Free(font);
    return nullptr;
  }
  const char* added = MakeScalableResource(font) ? font->resourcePath : font->fontPath;
  // Private to this process: the faces are needed only while the launcher runs.
  if (AddFontResourceExA(added, FR_PRIVATE, nullptr) == 0) {
    DiscardFiles(font);
    Free(font);
    return nullptr;
  }
  memcpy(font->path, added, strlen(added) + 1);
  // The system opens the resource file for itself alone to add and to remove the font,
  // so it is held (for reading) only in between.
  if (added == font->resourcePath)
    font->resourceFile = CreateFileA(font->resourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The font file goes when its handle closes, also when the launcher does not end
  // normally. It is opened for that only now: the system does not share files opened
  // for deletion. The resource file is not opened for deletion, since the system reads
  // it again to remove the font; the release deletes it.
  font->fontFile = CreateFileA(font->fontPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  return font;
}

void RemoveFontFromResource(FONTRESOURCE* font) {
  if (!font) return;
  // The resource file is without a holder while the system removes the font.
  CTempFilesLock lock;
  CloseIfOpen(&font->resourceFile);
  RemoveFontResourceExA(font->path, FR_PRIVATE, nullptr);
  DiscardFiles(font);
  Free(font);
}

unsigned LoadFontResources() {
  if (g_fontCount < MAX_FONT_RESOURCES)
    EnumResourceNamesA(GetModuleHandleA(nullptr), kFontResourceType, AddFontName, 0);
  return g_fontCount;
}

void ReleaseFontResources() {
  for (unsigned i = 0; i < g_fontCount; ++i) {
    RemoveFontFromResource(g_fonts[i]);
    g_fonts[i] = nullptr;
  }
  g_fontCount = 0;
}
