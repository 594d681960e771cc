// tovanel-tool bini: turns an operator's INI file into the launcher's BIni
// configuration and shows a BIni file as INI text.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "app/tool/config_warnings.h"
#include "app/tool/tool_commands.h"
#include "app/tool/tool_files.h"
#include "config/bini_document.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/ini_text.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/p256_public_key.h"

namespace {

const char kUsage[] =
    "usage: tovanel-tool bini compile IN.ini OUT.bini [--strict]   compressed BIni, in file order;\n"
    "                                  unknown keys and sections are warnings, --strict refuses them\n"
    "       tovanel-tool bini dump IN.bini              INI text on standard output\n";

// Travels through ParseIniText's user pointer to CheckKey. input only names the file in messages;
// valid starts true and is only ever cleared, so one bad key condemns the whole file however many
// good ones follow.
struct COMPILECHECK {
  size_t keys;
  const char* input;
  bool valid;
};

// Counts the keys, and refuses what the launcher would refuse to run with.
bool CheckKey(const char* section, const char* key, const char* value, void* user) {
  COMPILECHECK* check = static_cast<COMPILECHECK*>(user);
  ++check->keys;
  // An empty signature key is skipped here and counts as valid; only a non-empty value has to
  // parse as a P-256 public key.
  if (ConfigNamesEqual(section, kConfigSection) && ConfigNamesEqual(key, kPatchSignatureKeyName) && value[0]) {
    P256PUBLICKEY parsed;
    P256KeyProblem problem = ParseP256PublicKeyText(value, &parsed);
    if (problem != P256KeyProblem::None) {
      fprintf(stderr, "tovanel-tool: %s: [%s] \"%s\": %s\n", check->input, kConfigSection, kPatchSignatureKeyName,
              P256KeyProblemText(problem));
      check->valid = false;
    }
  }
  // The verdict goes out through valid, not through the return value, so Compile reads it
  // separately from syntax errors.
  return true;
}

// Runs the checks on the input first and opens the output only after they pass. Returns 0 on
// success and 1 on any failure.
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
  COMPILECHECK checked = {0, input, true};
  if (!ParseIniText(check.as<char>(), size, CheckKey, &checked, &error)) {
    if (error.line) fprintf(stderr, "tovanel-tool: %s:%u: %s\n", input, error.line, error.message);
    else fprintf(stderr, "tovanel-tool: %s: %s\n", input, error.message);
    return 1;
  }
  // Comes after the parse, so a syntax error is reported ahead of a strict refusal, and before the
  // output is created.
  if (strict && warnings) {
    PrintStrictRefusal(input, warnings);
    return 1;
  }
  // CheckKey has already printed the reason.
  if (!checked.valid) return 1;
  size_t keys = checked.keys;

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
  // Saves only if every key was added; r keeps the first failure for the message below. The
  // argument true asks for the compressed form.
  if (Succeeded(r)) r = document->Save(true);
  // Read before Destroy, since the summary line needs the count after the document is gone.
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
  // Without this return, value[n - 1] below would read before the start of an empty string.
  if (n == 0) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // The n >= 2 test keeps a lone quote character from counting as a quoted pair, as it is both
  // first and last.
  return blank(value[0]) || blank(value[n - 1]) || (n >= 2 && value[0] == '"' && value[n - 1] == '"');
}

bool PrintKey(CBIniDocument*, const char*, const char* key, const char* value, uint32_t, void*) {
  // A value that is itself quoted, such as "x", goes out as ""x"", so compiling strips only the
  // outer pair.
  printf(NeedsQuotes(value) ? "%s=\"%s\"\n" : "%s=%s\n", key, value);
  return true;
}

bool PrintSection(CBIniDocument* document, const char* section, uint32_t number, void*) {
  // Section number 0 gets no blank line before it, so the dump does not start with one.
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
  // Output may still be buffered, so a write error that shows only at this flush, such as a full
  // disk, still gives exit code 1.
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// Here argv[1] is the subcommand, so "compile IN OUT" arrives with argc 4. --strict is accepted
// only as the last argument; whatever matches no form prints the usage and returns 2, distinct
// from the 1 of a failed run.
int RunBiniCommand(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "compile") == 0) return Compile(argv[2], argv[3], false);
  if (argc == 5 && strcmp(argv[1], "compile") == 0 && strcmp(argv[4], "--strict") == 0)
    return Compile(argv[2], argv[3], true);
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  fputs(kUsage, stderr);
  return 2;
}
