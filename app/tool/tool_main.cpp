// tovanel-tool: commands for the people who configure launchers.
#include <stdio.h>
#include <string.h>
#include "app/tool/tool_commands.h"
#include "app/tool/tool_output.h"

namespace {

// A null run marks the entry that main answers itself with the help text.
struct TOOLCOMMAND {
  const char* word;
  int (*run)(int argc, char** argv);  // argv[0] is the command word
  const char* usage;
};

const TOOLCOMMAND kCommands[] = {
    {"help", nullptr, "help [COMMAND | CONFIG-KEY ...]   this text, a command's usage, or the reference of\n"
                      "                            configuration keys (help WebSite, help Loriat.Buttons.ActionType)"},
    {"bini", RunBiniCommand, "bini compile IN.ini OUT.bini [--strict] | dump IN.bini   configuration: INI to BIni, BIni to INI"},
    {"brand", RunBrandCommand, "brand BASE.exe CONFIG OUT.exe [--skin DIR] [--icon FILE.ico] [--title TEXT] [--strict]\n"
                               "                            [--version-info KEY=VALUE ...]\n"
                               "                            a launcher with CONFIG and the skin DIR built in; brand --list FILE.exe"},
    {"patch", RunPatchCommand, "patch CONFIG GAMEDIR      run the patch process of CONFIG in GAMEDIR"},
    {"keys", RunKeysCommand, "keys                      every configuration key, its type, default and meaning"},
    {"manifest", RunManifestCommand, "manifest GAMEDIR OUT [--config CONFIG] [--exclude PATTERN ...] [--key KEY.pem]\n"
                                     "                            the repair manifest of a reference installation,"
                                     " signed with KEY.pem"},
    {"verify", RunVerifyCommand, "verify CONFIG GAMEDIR     check GAMEDIR against the repair site's manifest"},
    {"repair", RunRepairCommand, "repair CONFIG GAMEDIR     check GAMEDIR and fetch what is damaged or missing"},
    {"grf", RunGrfCommand, "grf list|extract|verify|pack|merge ...   GRF archives and patches"},
    {"keygen", RunKeygenCommand, "keygen KEY.pem            a new ECDSA P-256 key for signing patches"},
    {"sign", RunSignCommand, "sign WEBDIR LIST KEY.pem [--list-version N]\n"
                             "                            the signed sums of a patch list and its files"},
    {"publish", RunPublishCommand, "publish OLD NEW WEBDIR [--list NAME] [--key KEY.pem] [--dry-run]\n"
                                   "                            [--config CONFIG] [--list-version N] [--manifest NAME]\n"
                                   "                            a release from two versions of the game folder, into WEBDIR"},
};

// The 0 is the exit code of "help"; the misuse paths in main drop it and return 2.
int PrintHelp(FILE* out) {
  fprintf(out, "usage: tovanel-tool COMMAND ...\n\ncommands:\n");
  for (const TOOLCOMMAND& c : kCommands) fprintf(out, "  %s\n", c.usage);
  return 0;
}

// help COMMAND: that command's line of the list; help KEY ...: the keys' reference.
int RunHelp(int argc, char** argv) {
  if (argc == 1) return PrintHelp(stdout);
  if (argc == 2) {
    for (const TOOLCOMMAND& c : kCommands) {
      if (strcmp(argv[1], c.word) != 0) continue;
      printf("usage: tovanel-tool %s\n", c.usage);
      return 0;
    }
  }
  return RunKeyHelpCommand(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  CToolOutput output;
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  for (const TOOLCOMMAND& c : kCommands) {
    if (strcmp(argv[1], c.word) != 0) continue;
    if (!c.run) return RunHelp(argc - 1, argv + 1);
    return c.run(argc - 1, argv + 1);
  }
  fprintf(stderr, "tovanel-tool: unknown command '%s'\n", argv[1]);
  PrintHelp(stderr);
  return 2;
}
