#pragma once
// Gzip data made in memory (zlib at level 6), for fixtures too small to be worth a file.
#include <string>

// One gzip member holding raw.
std::string GzipBytes(const std::string& raw);
