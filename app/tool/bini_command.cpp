// tovanel-tool bini: turns an operator's INI file into the launcher's BIni
// configuration and shows a BIni file as INI text.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "app/tool/config_warnings.h"
#include "app/tool/tool_commands.h"
#include "app/tool/tool_files.h"
#include "config/bini_document.h"
#include "config/ini_text.h"
#include "support/allocator.h"
#include "support/file_stream.h"

namespace {

const char kUsage[] =
    "usage: tovanel-tool bini compile IN.ini OUT.bini [--strict]   compressed BIni, in file order;\n"
    "                                  unknown keys and sections are warnings, --strict refuses them\n"
    "       tovanel-tool bini dump IN.bini              INI text on standard output\n";

bool CountKey(const char*, const char*, const char*, void* user) {
  ++*static_cast<size_t*>(user);
  return true;
}

int Compile(const char* input, const char* output, bool strict) {
  CAllocPtr text;
  size_t size = 0;
  if (!ReadToolFile(input, &text, &size)) return 1;
  unsigned warnings = WarnUnknownKeys(input, text.as<char>(), size);

  // Checked on a copy first, so that bad input leaves an existing output untouched.
  CAllocPtr check(Duplicate(text.get(), size + 1));
  if (!check) {
    fprintf(stderr, "tovanel-tool: out of memory\n");
    return 1;
  }
  INIERROR error;
  size_t keys = 0;
  if (!ParseIniText(check.as<char>(), size, CountKey, &keys, &error)) {
    if (error.line) fprintf(stderr, "tovanel-tool: %s:%u: %s\n", input, error.line, error.message);
    else fprintf(stderr, "tovanel-tool: %s: %s\n", input, error.message);
    return 1;
  }
  if (strict && warnings) {
    PrintStrictRefusal(input, warnings);
    return 1;
  }

  CStreamRef stream;
  if (!CreateWriteStream(output, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) {
    PrintWindowsError("create", output, GetLastError());
    return 1;
  }
  CBIniDocument* document = nullptr;
  if (Failed(CBIniDocument::Create(stream.get(), &document))) {
    fprintf(stderr, "tovanel-tool: out of memory\n");
    return 1;
  }
  RESULT r = AddIniToDocument(text.as<char>(), size, document, &error);
  if (Succeeded(r)) r = document->Save(true);
  uint32_t strings = document->StringCount();
  CBIniDocument::Destroy(&document);
  if (Failed(r)) {
    fprintf(stderr, "tovanel-tool: %s: %s (0x%08X)\n", output, BIniResultText(r), static_cast<unsigned>(r));
    return 1;
  }
  printf("%s: %zu keys, %u strings\n", output, keys, strings);
  return 0;
}

// Values that compiling would trim or unquote are written in quotes, so that a dump
// compiles back to the same document.
bool NeedsQuotes(const char* value) {
  size_t n = strlen(value);
  if (n == 0) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(value[0]) || blank(value[n - 1]) || (n >= 2 && value[0] == '"' && value[n - 1] == '"');
}

bool PrintKey(CBIniDocument*, const char*, const char* key, const char* value, uint32_t, void*) {
  printf(NeedsQuotes(value) ? "%s=\"%s\"\n" : "%s=%s\n", key, value);
  return true;
}

bool PrintSection(CBIniDocument* document, const char* section, uint32_t number, void*) {
  printf("%s[%s]\n", number ? "\n" : "", section);
  document->EnumerateKeys(section, PrintKey, nullptr);
  return true;
}

int Dump(const char* input) {
  CStreamRef stream;
  if (!OpenReadStream(input, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) {
    PrintWindowsError("open", input, GetLastError());
    return 1;
  }
  CBIniDocument* document = nullptr;
  if (Failed(CBIniDocument::Create(stream.get(), &document))) {
    fprintf(stderr, "tovanel-tool: out of memory\n");
    return 1;
  }
  RESULT r = document->Load();
  if (Failed(r)) {
    CBIniDocument::Destroy(&document);
    fprintf(stderr, "tovanel-tool: %s: %s (0x%08X)\n", input, BIniResultText(r), static_cast<unsigned>(r));
    return 1;
  }
  document->EnumerateSections(PrintSection, nullptr);
  CBIniDocument::Destroy(&document);
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int RunBiniCommand(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "compile") == 0) return Compile(argv[2], argv[3], false);
  if (argc == 5 && strcmp(argv[1], "compile") == 0 && strcmp(argv[4], "--strict") == 0)
    return Compile(argv[2], argv[3], true);
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  fputs(kUsage, stderr);
  return 2;
}
