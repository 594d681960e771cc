// tovanel-tool publish: a release from two versions of the game folder, written into
// the local copy of a patcher section's "WebPath" in one step.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/tool/tool_commands.h"
#include "app/tool/tool_config.h"
#include "app/tool/tool_signing.h"
#include "patcher/patch_list.h"
#include "patcher/patch_process.h"
#include "patcher/patch_signature.h"
#include "patcher/publish/publish_release.h"
#include "patcher/repair/manifest_signature.h"

namespace {

// Turns the command line into a PUBLISHREQUEST, lets CPublishRelease compare the folders and write
// the release, and prints what came of it. The list's name and version come from the arguments or
// defaults, or from a section that ReadSection picks out of the configuration. The request holds
// plain pointers into argv and into locals of RunPublishCommand, so these must stay unchanged
// until Run returns. The Print functions only read the run's results and are reached only when Run
// succeeded or at least got as far as a plan.
const char kPublishUsage[] =
    "usage: tovanel-tool publish OLD NEW WEBDIR [--list NAME] [--key KEY.pem] [--dry-run]\n"
    "                            [--config CONFIG] [--list-version N] [--manifest NAME]\n"
    "  Compares OLD (the game folder players have) with NEW (what they are to have) and\n"
    "  writes the release into WEBDIR, the local copy of the section's WebPath: its patch\n"
    "  files below \"r<N>/\" under the list's next free numbers, the list NAME (default\n"
    "  plist.txt), the repair manifest of NEW (manifest.gz unless given) and, with KEY.pem,\n"
    "  the signed sums and the manifest's signature. CONFIG gives the section (the one\n"
    "  whose WebList is NAME, else the first): its WebList, WebListVer, PakFile and\n"
    "  InfFile. Without it N is the WebListVer (0 unless given). --dry-run prints the same\n"
    "  summary and writes nothing. WEBDIR changes only when the whole release was written.\n";

const char kDefaultList[] = "plist.txt";
const char kDefaultManifest[] = "manifest.gz";

// The texts point into argv and are not copied. A null list and a listVersion of -1 mean "not
// given", which has to stay distinct from the defaults: ReadSection takes the first section when
// no list was named, and 0 is a version a user can ask for.
struct PUBLISHARGS {
  const char* oldFolder = nullptr;
  const char* newFolder = nullptr;
  const char* webFolder = nullptr;
  const char* list = nullptr;
  const char* keyPath = nullptr;
  const char* config = nullptr;
  const char* manifest = kDefaultManifest;
  int32_t listVersion = -1;
  bool dryRun = false;
};

bool ParseListVersion(const char* text, int32_t* version) {
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  // An empty text needs its own test, because strtol then leaves end at the terminator and the
  // value at 0, which would pass as version 0. The test of *end refuses trailing characters, as in
  // "1x".
  if (*text == '\0' || *end != '\0' || (value != 0 && value != 1)) {
    fprintf(stderr, "tovanel-tool: --list-version %s: the launcher reads lists of version 0 or 1\n", text);
    return false;
  }
  *version = static_cast<int32_t>(value);
  return true;
}

// 2 for a usage error, 0 when parsed.
int ParseArguments(int argc, char** argv, PUBLISHARGS* args) {
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // True when another argument follows. An option that needs a value but stands last fails its
    // own branch, falls through to the "--" test and ends in the usage text.
    bool value = i + 1 < argc;
    if (strcmp(a, "--dry-run") == 0) {
      args->dryRun = true;
    } else if (strcmp(a, "--list") == 0 && value) {
      args->list = argv[++i];
    } else if (strcmp(a, "--key") == 0 && value) {
      args->keyPath = argv[++i];
    } else if (strcmp(a, "--config") == 0 && value) {
      args->config = argv[++i];
    } else if (strcmp(a, "--manifest") == 0 && value) {
      args->manifest = argv[++i];
    } else if (strcmp(a, "--list-version") == 0 && value) {
      if (!ParseListVersion(argv[++i], &args->listVersion)) return 2;
    } else if (strncmp(a, "--", 2) == 0) {
      fputs(kPublishUsage, stderr);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  // Checked after the loop, so the order of --config and --list-version on the command line makes
  // no difference.
  if (positional.size() != 3 || (args->config && args->listVersion >= 0)) {
    if (args->config && args->listVersion >= 0)
      fprintf(stderr, "tovanel-tool: --list-version and --config: the configuration's WebListVer counts\n");
    fputs(kPublishUsage, stderr);
    return 2;
  }
  args->oldFolder = positional[0];
  args->newFolder = positional[1];
  args->webFolder = positional[2];
  return 0;
}

// Letters without case, either separator.
bool SameListName(const char* a, const char* b) {
  // Only ASCII letters are folded; other bytes must be equal. "Lists\A.txt" matches "lists/a.txt".
  // The inequality test comes before the end test, so when one name is shorter the loop stops at
  // its terminator and reads past neither.
  for (;; ++a, ++b) {
    char x = *a == '\\' ? '/' : *a, y = *b == '\\' ? '/' : *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

// What the configuration says of the section: names are copied out of the store.
struct SECTION {
  std::string list, archive, state;
  int32_t listVersion = 0;
  // The InfFile of every patcher section, the chosen one included.
  std::vector<std::string> states;
};

// Fills out only after every check has passed; on false the caller's values are untouched and the
// reason has been printed. A null list selects the first section.
bool ReadSection(const char* config, const char* list, SECTION* out) {
  if (!LoadToolConfiguration(config, true)) return false;
  CPatcherList sections;
  const char* badName = nullptr;
  const char* message = nullptr;
  if (!ReadPatcherSections(&sections, &badName, &message)) {
    fprintf(stderr, "tovanel-tool: patcher %s: %s\n", badName, message);
    return false;
  }
  if (sections.Count() == 0) {
    fprintf(stderr, "tovanel-tool: %s has no patcher section ([Loriat.Patchers.NAME])\n", config);
    return false;
  }
  size_t chosen = 0;
  if (list) {
    // The count serves as "not found", since no index can reach it. It also ends the loop at the
    // first match, so of two sections with the same WebList the earlier one is used.
    chosen = sections.Count();
    for (size_t i = 0; i < sections.Count() && chosen == sections.Count(); ++i)
      if (SameListName(sections[i].webList, list)) chosen = i;
    if (chosen == sections.Count()) {
      fprintf(stderr, "tovanel-tool: no patcher section of %s has WebList=%s\n", config, list);
      return false;
    }
  }
  const PATCHERCONFIG& s = sections[chosen];
  // The configuration's spelling replaces the one typed after --list, which may differ in case or
  // separators.
  out->list = s.webList;
  out->listVersion = s.webListVer;
  out->archive = s.pakFile;
  // Keeps what stands before the first '?': "a.grf?b" becomes "a.grf". Without a '?' find returns
  // npos and substr keeps the whole name.
  out->archive = out->archive.substr(0, out->archive.find('?'));
  out->state = s.infFile;
  for (size_t i = 0; i < sections.Count(); ++i) out->states.push_back(sections[i].infFile);
  return true;
}

// Each unit starts at ten of its own, so small sizes stay exact: 10239 gives "10239 bytes" and
// 10240 gives "10.0 KiB".
std::string Bytes(uint64_t n) {
  char text[48];
  if (n < 10 * 1024) _snprintf(text, sizeof(text), "%llu bytes", static_cast<unsigned long long>(n));
  else if (n < 10ull * 1024 * 1024) _snprintf(text, sizeof(text), "%.1f KiB", n / 1024.0);
  else if (n < 10ull * 1024 * 1024 * 1024) _snprintf(text, sizeof(text), "%.1f MiB", n / 1048576.0);
  else _snprintf(text, sizeof(text), "%.2f GiB", n / 1073741824.0);
  // _snprintf writes no terminator when the text fills the buffer.
  text[sizeof(text) - 1] = 0;
  return text;
}

void PrintFound(const CPublishRelease& run) {
  const CReleaseDiff& diff = run.Diff();
  static const struct {
    Change change;
    const char* word;
  } kChanges[] = {{Change::Changed, "changed"}, {Change::Added, "added"}, {Change::Removed, "removed"}};
  printf("found:\n");
  for (const auto& c : kChanges) {
    CHANGECOUNT files = diff.Files(c.change);
    printf("  files %s: %u (%s)\n", c.word, files.count, Bytes(files.bytes).c_str());
  }
  printf("  folders added: %u, removed: %u\n", diff.Folders(Change::Added), diff.Folders(Change::Removed));
  if (!diff.Archive()[0]) printf("  no GRF archive\n");
  // An empty archive name means there is no archive to report, so the condition skips the loop
  // entirely after the line above has said so.
  for (size_t i = 0; diff.Archive()[0] && i < sizeof(kChanges) / sizeof(kChanges[0]); ++i) {
    CHANGECOUNT entries = diff.Entries(kChanges[i].change);
    printf("  %s entries %s: %u (%s)\n", diff.Archive(), kChanges[i].word, entries.count, Bytes(entries.bytes).c_str());
  }
  if (diff.LeftOutCount()) {
    printf("  left out (never sent nor deleted):");
    for (size_t i = 0; i < diff.LeftOutCount(); ++i) printf(" %s", diff.LeftOut(i));
    printf("\n");
  }
}

// The two archive texts end open, because PrintPlan appends the archive's name: "merged into" is
// followed by a space and that name.
const char* KindText(ReleaseKind kind) {
  switch (kind) {
    case ReleaseKind::ArchiveDeletions: return "GRF patch, delete: its entries' names leave";
    case ReleaseKind::ArchivePatch: return "GRF patch: changed and added entries, merged into";
    case ReleaseKind::FileDeletion: return "delete: the copy handler removes the file of that name";
    case ReleaseKind::ZipDeletions: return "ZIP, delete: files and emptied folders removed at their paths";
    case ReleaseKind::ZipFiles: return "ZIP: files and folders placed at their paths";
    case ReleaseKind::PlainFile: return "plain file, as it is: the copy handler places it in the game folder";
  }
  return "";
}

void PrintPlan(const CPublishRelease& run, int32_t listVersion) {
  const CReleasePlan& plan = run.Plan();
  const CReleaseDiff& diff = run.Diff();
  // Needs a plan with at least one item: with none, ItemCount() - 1 would wrap around to the
  // largest size_t.
  uint32_t first = plan.Item(0).index, last = plan.Item(plan.ItemCount() - 1).index;
  printf("release %s: %zu list entries, numbers %u to %u (the list held %zu)\n", plan.Folder(), plan.ItemCount(),
         first, last, run.ListEntriesBefore());
  for (size_t i = 0; i < plan.ItemCount(); ++i) {
    const RELEASEITEM& item = plan.Item(i);
    bool archive = item.kind == ReleaseKind::ArchiveDeletions || item.kind == ReleaseKind::ArchivePatch;
    bool one = item.kind == ReleaseKind::PlainFile || item.kind == ReleaseKind::FileDeletion;
    printf("  %u %s%s\n      %s%s%s", item.index, item.name, (item.flags & PATCHFLAG_DELETE) ? " delete" : "",
           KindText(item.kind), archive ? " " : "", archive ? diff.Archive() : "");
    if (!one) printf("; %zu %s", item.count, archive ? "entries" : "files and folders");
    // The separator depends on whether a count was printed before it: "; 12 entries, 3.0 MiB of
    // content" for a pack, "; 512 bytes of content" for a single file. Items without content, such
    // as deletions, get no size.
    if (item.bytes) printf("%s%s of content", one ? "; " : ", ", Bytes(item.bytes).c_str());
    printf("\n");
  }
  if (plan.NotDeleted() || plan.NotDeletedEntries())
    printf("not deleted: %u files and folders, %u entries that NEW no longer has stay with players: %s\n",
           plan.NotDeleted(), plan.NotDeletedEntries(),
           listVersion == 0 ? "a list of WebListVer 0 cannot mark an entry \"delete\""
                            : "no patch can name their paths");
}

void PrintWritten(const CPublishRelease& run, const char* list, const char* manifest) {
  const CRepairManifest& m = run.Manifest();
  size_t entries = 0;
  // The manifest keeps its entries per archive, so the total for the summary is added up here.
  for (size_t i = 0; i < m.ArchiveCount(); ++i) entries += m.Archive(i).entryCount;
  printf("written:\n");
  for (size_t i = 0; i < run.Plan().ItemCount(); ++i) {
    const RELEASEITEM& item = run.Plan().Item(i);
    // A file deletion is only an entry in the list, so it has no patch file whose size could be
    // shown.
    if (item.kind != ReleaseKind::FileDeletion) printf("  %s: %s\n", item.name, Bytes(item.size).c_str());
  }
  // The list's new length is the old one plus one entry per plan item: 40 entries before and 3
  // items give 43.
  printf("  %s/: %zu patch files\n  %s: %zu entries, %s\n  %s: the repair manifest of NEW, %zu files, %zu archive "
         "entries\n",
         run.Plan().Folder(), run.PatchFiles(), list, run.ListEntriesBefore() + run.Plan().ItemCount(),
         Bytes(run.ListSize()).c_str(), manifest, m.FileCount(), entries);
  if (run.Signed())
    printf("  %s%s: %u files; %s%s; %s%s\n", list, kSignedSumsSuffix, run.SignedFiles(), list, kSignatureSuffix,
           manifest, kManifestSignatureSuffix);
}

// The closing note: how each kind of file travels.
void PrintNote(const CPublishRelease& run) {
  const CReleasePlan& plan = run.Plan();
  // Each explanation is printed only when the plan has an item of that kind; the sentence about
  // RepairPath always follows.
  bool plain = false, zip = false;
  for (size_t i = 0; i < plan.ItemCount(); ++i) {
    plain = plain || plan.Item(i).kind == ReleaseKind::PlainFile;
    zip = zip || plan.Item(i).kind == ReleaseKind::ZipFiles || plan.Item(i).kind == ReleaseKind::ZipDeletions;
  }
  printf("note: ");
  if (plain) printf("files of the top folder go as they are (the copy handler places a file by its base name). ");
  if (zip)
    printf("Files in subfolders, names beyond ASCII or too long for the list, and files whose extension another "
           "handler claims travel in ZIP patches, which place each at its path. ");
  printf("Upload NEW itself as the repair site's RepairPath: the manifest points into its files.\n");
}

}  // namespace

int RunPublishCommand(int argc, char** argv) {
  PUBLISHARGS args;
  int usage = ParseArguments(argc, argv, &args);
  if (usage) return usage;
  SECTION section;
  // Defaults go in first and ReadSection then overwrites them. It is given args.list rather than
  // section.list, so that the default name does not act as a filter when --list is absent.
  section.list = args.list ? args.list : kDefaultList;
  section.listVersion = args.listVersion >= 0 ? args.listVersion : 0;
  if (args.config && !ReadSection(args.config, args.list, &section)) return 1;
  CP256SigningKey key;
  // The key is read before the run starts, so an unreadable key file ends the command before
  // anything is written.
  if (args.keyPath && !ReadToolSigningKey(args.keyPath, &key)) return 1;
  std::vector<const char*> states;
  // These pointers lead into the strings of section.states, so that vector must not change until
  // Run has returned.
  for (const std::string& s : section.states) states.push_back(s.c_str());

  PUBLISHREQUEST request = {};
  request.oldFolder = args.oldFolder;
  request.newFolder = args.newFolder;
  request.webFolder = args.webFolder;
  request.listName = section.list.c_str();
  request.listVersion = section.listVersion;
  // Null tells Run that no configuration was given, as opposed to a section whose PakFile is
  // empty. The same holds for stateFile below.
  request.archive = args.config ? section.archive.c_str() : nullptr;
  request.stateFile = args.config ? section.state.c_str() : nullptr;
  request.states = states.data();
  request.stateCount = states.size();
  request.manifestName = args.manifest;
  request.key = args.keyPath ? &key : nullptr;
  request.dryRun = args.dryRun;

  CPublishRelease run;
  bool ok = run.Run(request);
  // Without a plan there is nothing for the Print functions to show, so only the problem is
  // printed. A run that failed after planning goes on to print its findings and plan first, and
  // reports the problem after them.
  if (!ok && !run.Planned()) {
    fprintf(stderr, "tovanel-tool: %s%s\n", run.Problem(), run.NothingToPublish() ? "" : "; nothing was written");
    return 1;
  }
  printf("%s -> %s: list %s (WebListVer %d)\n", args.oldFolder, args.newFolder, request.listName, request.listVersion);
  PrintFound(run);
  PrintPlan(run, request.listVersion);
  if (!ok) {
    fprintf(stderr, "tovanel-tool: %s; nothing was written\n", run.Problem());
    return 1;
  }
  if (args.dryRun) {
    printf("dry run: nothing was written\n");
  } else {
    PrintWritten(run, request.listName, args.manifest);
  }
  PrintNote(run);
  return 0;
}
