#pragma once
// A launcher configuration as the tool's commands load it.

// Loads an INI or BIni file (told by its first bytes) into the global configuration
// store as the launcher's built-in configuration; what the launcher would never read is
// named on standard error, and the command goes on. False after printing why not.
bool LoadToolConfiguration(const char* path);
