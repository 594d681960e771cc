#pragma once
// The configuration a tool command runs with, loaded as the launcher loads its own.

// Loads the configuration file at path, INI text or a BIni document (told by its first
// bytes), into the global store as a trusted source. With warnUnknownKeys the key check
// of the file is printed first (its warnings never stop the load). False, with the
// reason on standard error, when the file cannot be opened or read.
bool LoadToolConfiguration(const char* path, bool warnUnknownKeys);
