#pragma once
// The catalogue of every configuration key the launcher reads or writes: one row per
// key with its section kind, name, value type, value when absent, a one-line
// description, an example and what more an operator needs to know. It is the single
// list that the key checks of `bini compile`, `brand` and the configuration check use,
// that `tovanel-tool keys` and `tovanel-tool help KEY` print, and that the operator's
// guide (docs/operator-guide.md, "Configuration reference") shows row for row; a test
// holds it to the accessors (a key read without a row fails it) and the guide's test
// holds the guide to it.
//
// A new key: read it through an accessor of config_keys.cpp (or a record of
// config_records.cpp), add its row to kCatalogue in config_catalogue.cpp under its
// section kind, describe it in the README's configuration section, and add its row to
// the guide's reference (docs/tests/guide_test.py --update-reference writes it).
//
// The texts are printed on any console and shown in the guide's Markdown tables:
// printable ASCII, no "|"; values, file names and commands in `backticks`, key names
// in double quotes.
#include <stddef.h>
#include <stdint.h>

// Where a key lives. The item kinds are the sections "Loriat.Buttons.<name>",
// "Loriat.Browsers.<name>" and "Loriat.Patchers.<name>".
enum CONFIGSECTIONKIND {
  CONFIGSECTION_LAUNCHER,     // "Loriat"
  CONFIGSECTION_BUTTON,       // "Loriat.Buttons.<name>"
  CONFIGSECTION_BROWSER,      // "Loriat.Browsers.<name>"
  CONFIGSECTION_PATCHER,      // "Loriat.Patchers.<name>"
  CONFIGSECTION_RENAMELIST,   // "Loriat.PatchRenameList": any key, a file to rename
};

// How a value is read (config_value.h).
enum CONFIGVALUETYPE {
  CONFIGVALUE_TEXT,
  CONFIGVALUE_TEXTREF,  // text, or "#ID" for a string-table entry
  CONFIGVALUE_NUMBER,   // signed decimal
  CONFIGVALUE_BOOLEAN,  // a number, true when not 0
  CONFIGVALUE_COLOR,    // "#rgb", "#rrggbb" or "rgb(r, g, b)"
  CONFIGVALUE_LIST,     // ";"-separated texts
};

// Flags of a row.
constexpr uint32_t CONFIGKEY_WRITTEN_BACK = 0x1;  // the launcher writes it to the user file
constexpr uint32_t CONFIGKEY_USER_ONLY = 0x2;     // begins with "_": read from the user file only
constexpr uint32_t CONFIGKEY_BUILT_IN_ONLY = 0x4;  // the player's user file never sets it

struct CONFIGKEYINFO {
  CONFIGSECTIONKIND section;
  const char* name;
  CONFIGVALUETYPE type;
  const char* absent;   // the value when no source sets it, as text ("" for empty text)
  uint32_t flags;
  const char* summary;  // one line, for the operator
  const char* example;  // a line as written in the section, "KEY=VALUE"
  const char* details;  // what else it does and how it combines, "" when the summary says it all
};

// The whole catalogue, grouped by section kind, in documentation order.
const CONFIGKEYINFO* ConfigKeyCatalogue(size_t* count);

// The row that stands for every key of "Loriat.PatchRenameList" (named "(any)"): the
// keys there are the files to rename.
const CONFIGKEYINFO* ConfigRenameListInfo();

// The row of a key of that section kind; names compare without letter case, as the
// configuration store compares them. Null when the launcher never reads it there.
const CONFIGKEYINFO* FindConfigKeyInfo(CONFIGSECTIONKIND section, const char* key);

// The kind of a section as the launcher reads it: "Loriat" and "Loriat.PatchRenameList"
// are found without letter case (as the store finds them); the item sections only with
// the prefix written as above (the launcher walks them by prefix, with letter case)
// and an item name after it. False for a section the launcher never reads.
bool ConfigSectionKindOf(const char* section, CONFIGSECTIONKIND* kind);

// "[Loriat]", "[Loriat.Buttons.NAME]" ...: how the documentation names the kind.
const char* ConfigSectionKindText(CONFIGSECTIONKIND kind);
// "text", "text or #ID", "number" ...
const char* ConfigValueTypeText(CONFIGVALUETYPE type);

// A known key of that kind whose name is at most two letters away from key (a typing
// slip: one letter wrong, missing, extra or two swapped), or null.
const CONFIGKEYINFO* SuggestConfigKey(CONFIGSECTIONKIND section, const char* key);
