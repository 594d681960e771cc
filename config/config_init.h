#pragma once
// The launcher's one configuration store: filled once at start-up from the built-in
// source and the user file, read for the whole run, written back only by the setters.
#include <windows.h>

#include "config/config_store.h"

// The global store, the user file and the start-up default "FontSize" = 9.
CConfigStore* GlobalConfig();

// Fills the global store from module's built-in source ("CONFIG+" as BIni, else
// "CONFIG" as INI text, else the ".bini" file beside module), then from the user file
// beside it (module's path with extension "ini"). False on failure, with the store
// released. With the dump code in "DevMode" the developer dump is written and opened.
bool ConfigInit(HMODULE module = nullptr);
void ConfigRelease();

// Where ConfigInit looks: the module whose resources it reads, and the two files
// (null: none). ConfigInit derives the files from module's path.
struct CONFIGPLACES {
  HMODULE resources;
  const char* biniPath;
  const char* userPath;
};
bool ConfigInitFrom(const CONFIGPLACES& places);

// The user file's path, or "" when it could not be built.
const char* UserConfigPath();
// Saves what the setters changed to the user file; a clean store writes nothing.
bool SaveUserConfig();

enum CONFIGSOURCEKIND {
  CONFIGSOURCE_TRUSTED,  // built-in: keys beginning with "_" are ignored
  CONFIGSOURCE_USER,     // the user file: "PolicyNoUserConfigList" keys are ignored
};
// Loads one source into a temporary store and merges it into target by the rules of
// its kind. Used by ConfigInit; open to tests.
bool LoadConfigSource(CConfigStore* target, const CONFIGBACKEND* backend, const char* source,
                      CONFIGSOURCEKIND kind);
