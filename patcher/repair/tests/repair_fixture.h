#pragma once
// A reference installation for the repair tests, made by the build's own writers: a
// GRF archive of a few hundred entries (double-byte names among them) and plain files
// in subfolders, served by nginx with the manifest the operator tool makes of it.
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct REFERENCEGRF {
  std::vector<std::pair<std::string, std::string>> entries;  // name, content, in writing order
};

struct REFERENCE {
  std::map<std::string, std::string> files;  // relative path ("/"), content
  REFERENCEGRF grf;                            // data.grf
  uint32_t state = 42;                         // state.inf
};

// The same reference every time; entryCount entries, each about entryBytes long.
REFERENCE MakeReference(size_t entryCount = 300, size_t entryBytes = 3000);
// Writes the installation into folder (made when missing).
bool WriteInstallation(const std::string& folder, const REFERENCE& reference);
// The launcher configuration of the tests: one patcher section (state.inf, data.grf),
// the repair keys pointing at /repair/NAME/ on host.
std::string RepairConfigText(const std::string& host, const std::string& name, const std::string& extra = "");
// Serves the reference below /repair/NAME/ref/ and its manifest as
// /repair/NAME/manifest.gz (made by "tovanel-tool manifest"); the served folder's path.
std::string ServeReference(const std::string& name, const REFERENCE& reference, std::string* toolOutput = nullptr);

// Every file below folder ("/" separators; a folder shows as "<dir>"), for comparing
// whole installations.
std::map<std::string, std::string> Snapshot(const std::string& folder);
// The entries of an archive by name, content decoded; "<unreadable>" when it does not open.
std::map<std::string, std::string> ArchiveContents(const std::string& path);
// What the installation must hold: the files and "data.grf" with its entries.
std::map<std::string, std::string> ExpectedSnapshot(const REFERENCE& reference);

// Runs tovanel-tool with the arguments; its exit code, output in *output.
int RunRepairTool(const std::string& arguments, std::string* output, unsigned timeoutMs = 120000);
std::string Quoted(const std::string& text);
