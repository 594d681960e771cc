#pragma once
// One entry point per subsystem's command word; argv[0] is the word itself.
// Each returns the process exit code (0 success, 1 failure, 2 usage error).

// tovanel-tool bini compile IN.ini OUT.bini | bini dump IN.bini
int RunBiniCommand(int argc, char** argv);

// tovanel-tool brand BASE.exe CONFIG OUT.exe [--skin DIR] [--icon FILE.ico]
//   [--version-info KEY=VALUE ...] | brand --list FILE.exe
int RunBrandCommand(int argc, char** argv);

// tovanel-tool patch CONFIG GAMEDIR
int RunPatchCommand(int argc, char** argv);

// tovanel-tool grf list|extract|verify|pack|merge ...
int RunGrfCommand(int argc, char** argv);

// tovanel-tool keys
int RunKeysCommand(int argc, char** argv);
// tovanel-tool help CONFIG-KEY ...: argv[1] on are the keys (argv[0] is "help").
int RunKeyHelpCommand(int argc, char** argv);
// tovanel-tool keygen KEY.pem
int RunKeygenCommand(int argc, char** argv);

// tovanel-tool sign WEBDIR LIST KEY.pem [--list-version N]
int RunSignCommand(int argc, char** argv);
// tovanel-tool manifest GAMEDIR OUT [--config CONFIG] [--exclude PATTERN ...]
int RunManifestCommand(int argc, char** argv);
// tovanel-tool verify CONFIG GAMEDIR, repair CONFIG GAMEDIR
int RunVerifyCommand(int argc, char** argv);
int RunRepairCommand(int argc, char** argv);
// tovanel-tool publish OLD NEW WEBDIR [--list NAME] [--key KEY.pem] [--dry-run] ...
int RunPublishCommand(int argc, char** argv);
