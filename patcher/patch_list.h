#pragma once
// The patch list: a text file of numbered patch entries, and the choice of the entries
// not yet applied. Works on plain memory so that damaged lists can be tested directly.
#include <stdint.h>

#include "support/bvsvec.h"

constexpr uint32_t PATCHFLAG_STOP = 0x1;        // "stop": later entries wait for the next run
constexpr uint32_t PATCHFLAG_DELETE = 0x2;      // "delete": remove the file instead
constexpr uint32_t PATCHFLAG_OBLITERATE = 0x4;  // "obliterate": later sections are skipped

constexpr size_t kPatchNameSize = 64;  // 63 characters and the terminator

struct PATCHLISTITEM {
  char name[kPatchNameSize];  // relative to "WebPath"; every '\' turned into '/'
  uint32_t index;
  uint32_t reserved;  // always 0
  uint32_t flags;     // PATCHFLAG_*
};

// The list grows by 100 entries at a time, or by the step given (see PatchListStep).
class CPatchList : public BVSVEC<PATCHLISTITEM> {
 public:
  explicit CPatchList(size_t step = 100) : BVSVEC<PATCHLISTITEM>(step) {}
};

// A growth step for the list of text (length bytes): the number of its lines that have
// the shape of an entry ("digits, blanks, a name"), rounded up to 100. A long list is
// stored with one allocation instead of one copy per hundred entries, and blank lines,
// comments or junk never reserve room: every counted line holds at least three
// characters and its end, so the room stays in proportion to the text.
size_t PatchListStep(const char* text, size_t length);

enum class PatchListResult {
  Ok,
  SyntaxError,  // *errorLine is the 1-based number of the bad line
  NoMemory,     // an entry could not be stored
};

// Parses the length bytes of text in place (it writes terminators into it; text[length]
// must be 0) and appends one entry per patch line, in line order; version is the
// section's "WebListVer" (0 or 1). A NUL byte inside the text is a syntax error on its
// line. Entries appended before a bad line stay in the list. Linear in the length,
// whatever the line endings.
PatchListResult ParsePatchListText(char* text, size_t length, int32_t version, CPatchList* list,
                                   uint32_t* errorLine);

// Sorts the entries by index and keeps those above state and within the section's
// "InfPatchMin" / "InfPatchMax" (0: no limit), in ascending order.
void SelectNewPatches(CPatchList* list, uint32_t state, int32_t patchMin, int32_t patchMax);

// The part of an entry's name after its last '/'.
const char* PatchBaseName(const char* name);
