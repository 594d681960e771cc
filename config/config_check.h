#pragma once
// The key check of a configuration an operator wrote: every key the launcher never
// reads, with its section and line, and every section it never reads, held against
// the key catalogue (config_catalogue.h). Keys of buttons, browser panes and patchers
// are checked against their own sets. `bini compile`, `brand` and the configuration
// check of `tovanel-tool patch` report through it.
//
// The messages:
//   unknown key Titel in [Loriat], line 4
//   unknown key FontSzie in [Loriat], line 5 (did you mean FontSize?)
//   unknown key InfFile in [Loriat], line 6 (a key of [Loriat.Patchers.NAME])
//   unknown section [Loriat.Buttonz.START], line 9: the launcher never reads it ...
//   key _MiscInfoLastAgreed in [Loriat], line 7 belongs to the player's user file ...
// "line N" is left out where the source has no lines (a BIni document).
#include <stddef.h>

// Called with each warning's text (without a line end).
typedef void (*CONFIGWARNINGPROC)(const char* message, void* user);

struct INIPLACE;

class CConfigKeyCheck {
 public:
  CConfigKeyCheck(CONFIGWARNINGPROC report, void* user) : report_(report), user_(user) {}
  ~CConfigKeyCheck();
  CConfigKeyCheck(const CConfigKeyCheck&) = delete;
  CConfigKeyCheck& operator=(const CConfigKeyCheck&) = delete;

  // One key, in the order of the source; place null where it has no lines. An unknown
  // section is reported once, at its first key.
  void Key(const char* section, const char* key, const INIPLACE* place);
  // How many warnings were reported.
  unsigned Warnings() const { return warnings_; }

 private:
  void Report(const char* message);
  void UnknownSection(const char* section, const INIPLACE* place);
  bool IsReportedSection(const char* section) const;

  CONFIGWARNINGPROC report_;
  void* user_;
  unsigned warnings_ = 0;
  char** sections_ = nullptr;  // unknown sections reported, copies
  size_t sectionCount_ = 0;
  size_t sectionCapacity_ = 0;
};
