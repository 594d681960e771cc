#pragma once
// Making the repair manifest of a reference installation: every plain file with its
// size and SHA-256, every GRF archive entry by entry. The operator tool's "manifest"
// command and the publishing of an installation use it.
#include <stddef.h>
#include <stdint.h>

#include "patcher/repair/repair_manifest.h"

struct MANIFESTOPTIONS {
  // Wildcard patterns ("*" any run of characters, "?" one; letters without case)
  // matched against each path below the folder, "/" between folders; a pattern
  // without "/" is also matched against the last step. A matching folder is left out
  // with all it holds.
  const char* const* excludes;
  size_t excludeCount;
  // Files that are GRF archives whatever their extension (the "PakFile" of each
  // patcher section, without its options); any file ending in ".grf" is one too.
  const char* const* archives;
  size_t archiveCount;
  // Patch state files (each section's "InfFile"): left out as files and recorded with
  // the number they hold.
  const char* const* states;
  size_t stateCount;
  // A full path to leave out as well (the manifest being written), or null.
  const char* outputPath;
};

// Fills manifest from folder. Left out besides the excludes: the state files, the
// launcher (an executable in the top folder carrying a built-in configuration, or one
// with a ".bini" beside it) with its user file (".ini") and configuration (".bini"),
// a delivered "tovanel.new", and hidden or system files. False with a message naming
// the path that could not be read (an archive that cannot be opened or an entry that
// does not decode is an error: a reference must be whole).
bool BuildFolderManifest(const char* folder, const MANIFESTOPTIONS& options, CRepairManifest* manifest,
                         char* message, size_t messageSize);

bool MatchManifestPattern(const char* pattern, const char* path);
