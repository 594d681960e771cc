#pragma once
// INI text as operators write it, read line by line for the operator tool: "[section]"
// headers, "key=value" lines, ";" comments, blank lines. Names and values are trimmed
// of blanks and tabs, and a value in double quotes loses them, as the profile
// functions do. A UTF-8 byte-order mark at the start is skipped.
#include <stddef.h>

struct INIERROR {
  unsigned line;        // 1-based; 0 when the whole text is at fault
  const char* message;  // static text
};

// Called for each key in file order; false stops the parse.
typedef bool (*INIKEYPROC)(const char* section, const char* key, const char* value, void* user);

// Parses text (size bytes, changed in place, followed by one more writable byte) and
// reports each key. Section names match as the configuration store matches them,
// without letter case: a section repeated in another spelling ("[loriat]" after
// "[Loriat]") is reported under the first spelling. Fails on the first
// malformed line, on a key outside any section, on a key repeated within a section,
// on a NUL byte, and when the callback stops the walk (message "stopped").
bool ParseIniText(char* text, size_t size, INIKEYPROC callback, void* user, INIERROR* error);

// The same, telling each key's place: the 1-based lines of the key and of the section
// header above it.
struct INIPLACE {
  unsigned sectionLine;
  unsigned keyLine;
};
typedef bool (*INIKEYPLACEPROC)(const char* section, const char* key, const char* value, const INIPLACE* place,
                                void* user);
bool ParseIniTextWithPlaces(char* text, size_t size, INIKEYPLACEPROC callback, void* user, INIERROR* error);
