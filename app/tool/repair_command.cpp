// tovanel-tool manifest / verify / repair: the repair manifest of a reference
// installation, and the launcher's verify and repair of a game folder, headless.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/tool/tool_commands.h"
#include "app/tool/tool_config.h"
#include "app/tool/tool_signing.h"
#include "config/config_init.h"
#include "config/config_keys.h"
#include "patcher/patch_process.h"
#include "patcher/patch_signature.h"
#include "patcher/repair/manifest_signature.h"
#include "patcher/repair/manifest_writer.h"
#include "patcher/repair/repair_run.h"
#include "patcher/repair/repair_settings.h"
#include "support/file_replace.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

const char kManifestUsage[] =
    "usage: tovanel-tool manifest GAMEDIR OUT [--config CONFIG] [--exclude PATTERN ...] [--key KEY.pem]\n"
    "  Writes the repair manifest of the reference installation GAMEDIR to OUT. With\n"
    "  CONFIG, each patcher section's \"PakFile\" is listed entry by entry and its\n"
    "  \"InfFile\" is recorded with its patch number; \"*.grf\" files are archives always.\n"
    "  With KEY.pem (the PatchSignatureKey's secret), OUT.sig is its signature: launchers\n"
    "  with PatchSignatureKey repair only from a signed manifest.\n";
const char kVerifyUsage[] =
    "usage: tovanel-tool verify CONFIG GAMEDIR\n"
    "  Checks GAMEDIR against the manifest CONFIG's repair site serves; lists what is\n"
    "  damaged. Exit code 0 only when every file is intact.\n";
const char kRepairUsage[] =
    "usage: tovanel-tool repair CONFIG GAMEDIR\n"
    "  Checks GAMEDIR as verify does and fetches what is damaged or missing.\n";

// Each patcher section's state file and archive (without the options after "?").
bool ReadSections(std::vector<std::string>* states, std::vector<std::string>* archives) {
  CPatcherList sections;
  const char* badName = nullptr;
  const char* message = nullptr;
  if (!ReadPatcherSections(&sections, &badName, &message)) {
    fprintf(stderr, "tovanel-tool: patcher %s: %s\n", badName, message);
    return false;
  }
  for (size_t i = 0; i < sections.Count(); ++i) {
    states->push_back(sections[i].infFile);
    std::string pak = sections[i].pakFile;
    pak = pak.substr(0, pak.find('?'));
    if (!pak.empty()) archives->push_back(pak);
  }
  return true;
}

std::vector<const char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> out;
  for (const std::string& t : texts) out.push_back(t.c_str());
  return out;
}

int RunManifest(int argc, char** argv) {
  if (argc < 3) {
    fputs(kManifestUsage, stderr);
    return 2;
  }
  const char* folder = argv[1];
  const char* output = argv[2];
  const char* config = nullptr;
  const char* keyPath = nullptr;
  std::vector<std::string> excludes, states, archives;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config = argv[++i];
    } else if (strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      keyPath = argv[++i];
    } else if (strcmp(argv[i], "--exclude") == 0 && i + 1 < argc) {
      excludes.push_back(argv[++i]);
      while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) excludes.push_back(argv[++i]);
    } else {
      fputs(kManifestUsage, stderr);
      return 2;
    }
  }
  CP256SigningKey key;
  if (keyPath && !ReadToolSigningKey(keyPath, &key)) return 1;
  if (config && (!LoadToolConfiguration(config, false) || !ReadSections(&states, &archives))) return 1;
  char fullOutput[MAX_PATH];
  char signaturePath[MAX_PATH];
  DWORD outputLength = GetFullPathNameA(output, sizeof(fullOutput), fullOutput, nullptr);
  if (!outputLength || outputLength + sizeof(kManifestSignatureSuffix) > sizeof(fullOutput)) {
    fprintf(stderr, "tovanel-tool: cannot use %s\n", output);
    return 1;
  }
  _snprintf(signaturePath, sizeof(signaturePath), "%s%s", fullOutput, kManifestSignatureSuffix);
  signaturePath[sizeof(signaturePath) - 1] = 0;
  std::vector<const char*> e = Pointers(excludes), s = Pointers(states), a = Pointers(archives);
  MANIFESTOPTIONS options = {e.data(), e.size(), a.data(), a.size(), s.data(), s.size(), fullOutput};
  CRepairManifest manifest;
  char message[512];
  if (!BuildFolderManifest(folder, options, &manifest, message, sizeof(message))) {
    fprintf(stderr, "tovanel-tool: %s\n", message);
    return 1;
  }
  // Written beside its place and moved there whole, as every file the tool writes.
  CFileReplace replace;
  CStreamRef stream;
  if (!replace.Begin(fullOutput, FILE_ATTRIBUTE_NORMAL, 0, stream.put())) {
    fprintf(stderr, "tovanel-tool: cannot write %s\n", output);
    return 1;
  }
  bool written = WriteRepairManifest(manifest, stream.get());
  stream = CStreamRef();
  if (!written || !replace.Commit()) {
    replace.Abandon();
    fprintf(stderr, "tovanel-tool: cannot write %s\n", output);
    return 1;
  }
  printf("%zu files, %zu archives with %zu entries, %zu patch state files: %s\n", manifest.FileCount(),
         manifest.ArchiveCount(), manifest.TotalEntries(), manifest.StateCount(), output);
  if (!keyPath) return 0;
  if (!SignManifestFile(fullOutput, signaturePath, key)) {
    fprintf(stderr, "tovanel-tool: cannot sign %s with %s (error %lu)\n", output, keyPath, GetLastError());
    return 1;
  }
  printf("%s%s: signed\n", output, kManifestSignatureSuffix);
  return 0;
}

const char* DamageWord(Damage d) {
  switch (d) {
    case Damage::Missing: return "missing";
    case Damage::FolderInWay: return "a folder in its place";
    case Damage::Unreadable: return "cannot be opened";
    default: return "damaged";
  }
}

void OnDamaged(const char* path, const char* entry, Damage damage, void*) {
  if (entry)
    printf("%s: %s: %s\n", DamageWord(damage), path, entry);
  else
    printf("%s: %s\n", DamageWord(damage), path);
}

void OnPhase(RepairPhase phase, void*) {
  switch (phase) {
    case RepairPhase::Manifest: printf("Getting the manifest...\n"); break;
    case RepairPhase::Checking: printf("Checking...\n"); break;
    case RepairPhase::Repairing: printf("Repairing...\n"); break;
    case RepairPhase::Committing: printf("Committing...\n"); break;
  }
  fflush(stdout);
}

HANDLE g_cancel = nullptr;
BOOL WINAPI OnBreak(DWORD) {
  if (g_cancel) SetEvent(g_cancel);
  return TRUE;
}

const char* ResultText(RESULT result) {
  switch (result) {
    case REPAIR_E_MANIFEST: return "the manifest is damaged";
    case REPAIR_E_UNSAFEPATH: return "the manifest names a path outside the game folder";
    case REPAIR_E_SIZE: return "the manifest claims a size nothing can hold";
    case REPAIR_E_DUPLICATE: return "the manifest names a file twice";
    case REPAIR_E_MEMORY: return "out of memory";
    case REPAIR_E_IO: return "a file could not be read";
    case REPAIR_E_FETCH: return "a download failed";
    case REPAIR_E_MISMATCH: return "the reference file does not match the manifest";
    case REPAIR_E_FOLDER: return "a folder with content stands where a file belongs";
    case REPAIR_E_ARCHIVE: return "the archive could not be updated";
    case REPAIR_E_PLACE: return "a repaired file could not be put in place";
    case REPAIR_E_STATE: return "the patch state file could not be written";
    case REPAIR_E_CANCELLED: return "cancelled";
    case REPAIR_E_NOTCONFIGURED: return "no repair is configured (RepairSite, RepairProt, RepairManifest, RepairPath)";
    case REPAIR_E_NOTSIGNED: return "not signed by the operator";
    default: return "failed";
  }
}

const char* ManifestSignatureText(uint32_t reason) {
  if (reason == static_cast<uint32_t>(SignatureFailure::Missing)) return "its signature could not be fetched";
  return SignatureFailureText(reason);
}

int RunCheck(int argc, char** argv, bool repair) {
  if (argc != 3) {
    fputs(repair ? kRepairUsage : kVerifyUsage, stderr);
    return 2;
  }
  std::vector<std::string> states, archives;
  if (!LoadToolConfiguration(argv[1], false) || !ReadSections(&states, &archives)) return 1;
  if (const char* problem = CheckRepairSettings()) {
    fprintf(stderr, "tovanel-tool: %s: %s\n", argv[1], problem);
    return 1;
  }
  char folder[MAX_PATH];
  DWORD length = GetFullPathNameA(argv[2], sizeof(folder), folder, nullptr);
  if (!length || length >= sizeof(folder) || !(GetFileAttributesA(folder) & FILE_ATTRIBUTE_DIRECTORY) ||
      GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "tovanel-tool: cannot use the game folder %s\n", argv[2]);
    return 1;
  }
  if (folder[length - 1] == '\\') folder[length - 1] = 0;
  std::vector<const char*> s = Pointers(states);
  g_cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnBreak, TRUE);
  REPAIRREQUEST request = {};
  request.site = ReadRepairSite();
  request.folder = folder;
  request.cancelEvent = g_cancel;
  request.events = {OnPhase, nullptr, OnDamaged, nullptr};
  request.repair = repair;
  request.skip = s.data();
  request.skipCount = s.size();
  request.stateFiles = s.data();
  request.stateCount = s.size();
  ReadPatchSignatureKey(&request.signature);
  REPAIRREPORT report;
  bool ok = RunRepair(request, &report);
  SetConsoleCtrlHandler(OnBreak, FALSE);
  CloseHandle(g_cancel);
  g_cancel = nullptr;
  ConfigRelease();
  if (!ok) {
    if (report.result == REPAIR_E_NOTSIGNED) {
      // The launcher's words for an unsigned patch file, with the reason.
      printf("%s failed: %s is not signed by the operator (%s). Nothing was changed.\n", repair ? "Repair" : "Verify",
             report.subject, ManifestSignatureText(report.signatureFailure));
      return 1;
    }
    printf("%s failed: %s", repair ? "Repair" : "Verify", ResultText(report.result));
    if (report.manifestLine) printf(" (line %llu: %s)", static_cast<unsigned long long>(report.manifestLine), report.reason);
    if (report.subject[0]) printf(": %s", report.subject);
    if (report.systemError) printf(" (%08X)", static_cast<unsigned>(report.systemError));
    printf(report.changed ? ". Some files were repaired before it.\n" : ". Nothing was changed.\n");
    return 1;
  }
  switch (report.outcome) {
    case RepairOutcome::Intact: printf("All files are intact.\n"); return 0;
    case RepairOutcome::Damaged: printf("%zu files damaged.\n", report.damaged); return 1;
    default: break;
  }
  if (report.archivesFetchedWhole) printf("%zu archives were downloaded whole.\n", report.archivesFetchedWhole);
  if (report.archivesRebuilt) printf("%zu archives were rebuilt from the reference's entries.\n", report.archivesRebuilt);
  printf("Fetched %llu bytes in %u requests.\n", static_cast<unsigned long long>(report.bytesFetched), report.requests);
  printf("%zu files repaired.\n", report.repaired);
  return 0;
}

}  // namespace

int RunManifestCommand(int argc, char** argv) { return RunManifest(argc, argv); }
int RunVerifyCommand(int argc, char** argv) { return RunCheck(argc, argv, false); }
int RunRepairCommand(int argc, char** argv) { return RunCheck(argc, argv, true); }
