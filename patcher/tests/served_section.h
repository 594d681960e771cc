#pragma once
// One patcher section run against nginx, the way the patch process runs it.
#include <stdint.h>

#include <map>
#include <string>

// Serves "list.txt" and the files below /<folder>/ of nginx, writes the 4-byte state to
// "state.inf" of the current folder (the game folder), runs one section with the GRF
// archive pakFile and returns its statuses.
std::string RunServedSection(const std::string& folder, const std::string& list,
                             const std::map<std::string, std::string>& files, uint32_t state,
                             const char* pakFile = "data.grf");
// The 4-byte patch state of a file; 0xFFFFFFFF when it is missing or not 4 bytes long.
uint32_t ReadPatchState(const std::string& path);
