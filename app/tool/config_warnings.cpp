/*
 * Passes the keys of a configuration to one CConfigKeyCheck, which travels as the user pointer
 * through the parser's and the document's callbacks. The first four bytes choose the way: "BIni"
 * is loaded as a document from a memory stream, other bytes are parsed as text from a private
 * copy. PrintWarning receives the messages with the path as its user pointer, and the check's
 * count is returned.
 */
#include "app/tool/config_warnings.h"

#include <stdio.h>
#include <string.h>

#include "config/bini_document.h"
#include "config/config_check.h"
#include "config/ini_text.h"
#include "support/allocator.h"
#include "support/file_stream.h"

namespace {

void PrintWarning(const char* message, void* user) {
  fprintf(stderr, "tovanel-tool: %s: warning: %s\n", static_cast<const char*>(user), message);
}

bool CheckIniKey(const char* section, const char* key, const char*, const INIPLACE* place, void* user) {
  static_cast<CConfigKeyCheck*>(user)->Key(section, key, place);
  return true;
}

bool CheckBIniKey(CBIniDocument*, const char* section, const char* key, const char*, uint32_t, void* user) {
  // A document gives no INIPLACE, so the key goes in with a null place.
  static_cast<CConfigKeyCheck*>(user)->Key(section, key, nullptr);
  return true;
}

bool CheckBIniSection(CBIniDocument* document, const char* section, uint32_t, void* user) {
  document->EnumerateKeys(section, CheckBIniKey, user);
  return true;
}

void CheckBIni(const char* bytes, size_t size, CConfigKeyCheck* check) {
  CStreamRef stream;
  if (!CreateMemoryStream(const_cast<char*>(bytes), size, stream.put())) return;
  CBIniDocument* document = nullptr;
  if (Failed(CBIniDocument::Create(stream.get(), &document))) return;
  if (Succeeded(document->Load())) document->EnumerateSections(CheckBIniSection, check);
  CBIniDocument::Destroy(&document);
}

}  // namespace

unsigned WarnUnknownKeys(const char* path, const char* bytes, size_t size) {
  CConfigKeyCheck check(PrintWarning, const_cast<char*>(path));
  // The size test comes first, since memcmp would read past the end of input shorter than four
  // bytes.
  if (size >= 4 && memcmp(bytes, "BIni", 4) == 0) {
    CheckBIni(bytes, size, &check);
    return check.Warnings();
  }
  // The parse changes the text in place and needs one more writable byte.
  CAllocPtr text(Allocate(size + 1));
  if (!text) return 0;
  memcpy(text.get(), bytes, size);
  text.as<char>()[size] = '\0';
  INIERROR error;
  ParseIniTextWithPlaces(text.as<char>(), size, CheckIniKey, &check, &error);
  return check.Warnings();
}

void PrintStrictRefusal(const char* path, unsigned warnings) {
  fprintf(stderr, "tovanel-tool: %s: %u unknown %s; --strict writes nothing\n", path, warnings,
          warnings == 1 ? "key or section" : "keys or sections");
}
