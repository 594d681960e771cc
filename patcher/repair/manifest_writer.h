#pragma once
// Making the repair manifest of a reference installation: every plain file with its
// size and SHA-256, every GRF archive entry by entry. The operator tool's "manifest"
// command and the publishing of an installation use it.
#include <windows.h>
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

// What a walk of a folder finds, by the manifest's rules.
enum class ManifestItem {
  Folder,   // a folder; what it holds follows
  File,     // a plain file
  Archive,  // a GRF archive: ".grf", or named in the options' archives
  State,    // a patch state file of the options
  LeftOut,  // the launcher's own files, hidden or system files, what an exclude matched
            // (an excluded or hidden folder is not walked into)
};

struct MANIFESTITEM {
  ManifestItem kind;
  const char* path;  // relative to the folder, "/" between folders
  const char* full;  // the full path
  const WIN32_FIND_DATAA* found;  // its size, times and attributes
};

// False stops the walk; the visitor has then written the message.
typedef bool (*MANIFESTVISITOR)(const MANIFESTITEM& item, void* context);

// Walks folder as the manifest does, telling visit of every item in the order the
// system lists them, a folder before what it holds; the options' output path is passed
// over. False with a message when a folder cannot be listed, a path is too long or
// cannot be a path of the manifest, or the visitor stopped it.
bool WalkManifestFolder(const char* folder, const MANIFESTOPTIONS& options, MANIFESTVISITOR visit, void* context,
                        char* message, size_t messageSize);

// Fills manifest from folder. Left out besides the excludes: the state files, the
// launcher (an executable in the top folder carrying a built-in configuration, or one
// with a ".bini" beside it) with its user file (".ini") and configuration (".bini"),
// a delivered "tovanel.new", and hidden or system files. False with a message naming
// the path that could not be read (an archive that cannot be opened or an entry that
// does not decode is an error: a reference must be whole).
bool BuildFolderManifest(const char* folder, const MANIFESTOPTIONS& options, CRepairManifest* manifest,
                         char* message, size_t messageSize);

bool MatchManifestPattern(const char* pattern, const char* path);
