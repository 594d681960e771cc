#pragma once
// Verify and repair of a game installation against the operator's manifest: the
// engine shared by the launcher window, its start switch and the operator tool.
//
// Repair, once everything damaged is known: a damaged plain file is downloaded whole
// into a new file beside it; a damaged or missing GRF entry is fetched from the
// reference archive on the site with a range request and written into the archive
// through the GRF update path (new data in free space, the table and header written
// on commit); an archive that cannot be opened is downloaded whole, or rebuilt from
// the reference's entries when that fetches fewer bytes. Nothing is put in place
// before every fetched piece matched its hash: a mismatch, a failure or a cancel drops
// every new file and rolls every archive back. Then the new files take their places,
// the archives commit, and the patch state files get the numbers the manifest was
// made at. A server that answers a range request with the whole file (200) makes the
// repair fetch that archive whole.
#include <windows.h>
#include <wininet.h>
#include <stddef.h>
#include <stdint.h>

#include "patcher/patch_job.h"
#include "patcher/repair/repair_manifest.h"
#include "patcher/repair/repair_verify.h"

constexpr RESULT REPAIR_E_FETCH = (RESULT)0xA0260010;     // a download failed
constexpr RESULT REPAIR_E_MISMATCH = (RESULT)0xA0260011;  // the reference does not match its line
constexpr RESULT REPAIR_E_FOLDER = (RESULT)0xA0260012;    // a folder with content stands in the way
constexpr RESULT REPAIR_E_ARCHIVE = (RESULT)0xA0260013;   // the local archive could not be updated
constexpr RESULT REPAIR_E_PLACE = (RESULT)0xA0260014;     // a new file could not be written or moved
constexpr RESULT REPAIR_E_STATE = (RESULT)0xA0260015;     // a patch state file could not be written
constexpr RESULT REPAIR_E_CANCELLED = (RESULT)0xA0260016;
constexpr RESULT REPAIR_E_NOTCONFIGURED = (RESULT)0xA0260017;
constexpr RESULT REPAIR_E_NOTSIGNED = (RESULT)0xA0260018;    // the manifest is not the operator's (manifest_signature.h)

// The four configuration keys of section "Loriat".
struct REPAIRSITE {
  const char* protocol;      // "RepairProt": "http" or "https"
  const char* hosts;         // "RepairSite": host[:port], ";" before each mirror
  const char* manifestPath;  // "RepairManifest": the manifest's URL path
  const char* folderPath;    // "RepairPath": URL folder of the reference installation, ends with "/"
};

enum class RepairPhase { Manifest = 1, Checking = 2, Repairing = 3, Committing = 4 };

struct REPAIREVENTS {
  void (*Phase)(RepairPhase phase, void* context);                     // may be null
  void (*Progress)(uint64_t done, uint64_t total, void* context);     // may be null
  // Each damaged file; entry is the GRF entry's name, or null for the file itself.
  void (*Damaged)(const char* path, const char* entry, Damage damage, void* context);  // may be null
  void* context;
};

struct REPAIRREQUEST {
  REPAIRSITE site;
  const char* folder;      // the game folder, a full path without a trailing "\"
  HANDLE cancelEvent;      // may be null
  REPAIREVENTS events;
  bool repair;             // false: verify only
  const char* const* skip;  // the launcher's own files, never checked nor changed
  size_t skipCount;
  const char* const* stateFiles;  // each patcher section's "InfFile"
  size_t stateCount;
  // For tests and the operator: a manifest already read (the site's is not fetched).
  const CRepairManifest* manifest;
  // "PatchSignatureKey": when required, the fetched manifest must carry the operator's
  // signature ("<RepairManifest>.sig") or nothing is checked nor changed.
  PATCHSIGNATUREKEY signature;
};

enum class RepairOutcome { Intact, Damaged, Repaired, Failed, Cancelled };

struct REPAIRREPORT {
  RepairOutcome outcome;
  RESULT result;            // REPAIR_OK or why it failed
  uint32_t systemError;     // the system's code of the failure, 0 when none
  uint64_t manifestLine;    // for REPAIR_E_MANIFEST and friends: the line, 0 when not a line
  size_t damaged;           // files and entries found damaged
  size_t repaired;          // of them repaired (0 unless Repaired)
  size_t archivesFetchedWhole;
  size_t archivesRebuilt;
  bool changed;             // something was put in place (a failure while committing)
  uint64_t bytesFetched;
  uint32_t requests;
  char subject[MAX_PATH];   // the file or entry the failure is about
  char archive[MAX_PATH];   // the last archive fetched whole or rebuilt, for the closing note
  char reason[96];          // the manifest reader's words, when it failed
  uint32_t signatureFailure;  // for REPAIR_E_NOTSIGNED: a SignatureFailure (patch_signature.h)
};

bool RunRepair(const REPAIRREQUEST& request, REPAIRREPORT* report);

// Whether all four keys are set (without them there is no repair at all).
bool IsRepairConfigured(const REPAIRSITE& site);
