#pragma once
// The key check of a configuration file (config/config_check.h) as the tool's
// commands report it: INI text with the lines of its keys, a BIni document without.
// Each warning goes to standard error as "tovanel-tool: PATH: warning: MESSAGE".
#include <stddef.h>

// The number of warnings for the file's bytes (INI text or a BIni document). Text that
// does not parse gives what was found before the fault: the caller reports the fault.
unsigned WarnUnknownKeys(const char* path, const char* bytes, size_t size);

// The end of a --strict refusal: "tovanel-tool: PATH: N unknown key(s) or
// section(s); --strict writes nothing".
void PrintStrictRefusal(const char* path, unsigned warnings);
