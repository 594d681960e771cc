#include "config/config_check.h"

#include <stdio.h>
#include <string.h>

#include "config/config_catalogue.h"
#include "config/config_records.h"
#include "config/config_store.h"
#include "config/ini_text.h"
#include "config/rename_list.h"
#include "support/allocator.h"

namespace {

constexpr size_t kMessageSize = 640;

// ", line N", or nothing.
void LineText(unsigned line, char* out, size_t size) {
  if (line) snprintf(out, size, ", line %u", line);
  else out[0] = '\0';
}

bool StartsWithIgnoringCase(const char* text, const char* prefix) {
  size_t n = strlen(prefix);
  if (strlen(text) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// What an unknown section's name comes closest to.
void SectionHint(const char* section, char* out, size_t size) {
  const char* const prefixes[] = {kButtonsPrefix, kBrowsersPrefix, kPatchersPrefix};
  for (const char* prefix : prefixes) {
    if (!StartsWithIgnoringCase(section, prefix)) continue;
    if (section[strlen(prefix)] == '\0')
      snprintf(out, size, " (a section %sNAME needs the item's name after the dot)", prefix);
    else
      snprintf(out, size, " (it finds these sections only as %sNAME, in this letter case)", prefix);
    return;
  }
  snprintf(out, size, " (its sections are [Loriat], [Loriat.Buttons.NAME], [Loriat.Browsers.NAME], "
                      "[Loriat.Patchers.NAME] and [%s])", kPatchRenameSection);
}

// The section kinds other than kind that know key, as "[...]" texts.
void OtherKinds(CONFIGSECTIONKIND kind, const char* key, char* out, size_t size) {
  const CONFIGSECTIONKIND kinds[] = {CONFIGSECTION_LAUNCHER, CONFIGSECTION_BUTTON, CONFIGSECTION_BROWSER,
                                     CONFIGSECTION_PATCHER};
  out[0] = '\0';
  size_t used = 0;
  for (CONFIGSECTIONKIND other : kinds) {
    if (other == kind || !FindConfigKeyInfo(other, key)) continue;
    int n = snprintf(out + used, size - used, "%s%s", used ? " or " : "", ConfigSectionKindText(other));
    if (n < 0 || static_cast<size_t>(n) >= size - used) break;
    used += static_cast<size_t>(n);
  }
}

}  // namespace

CConfigKeyCheck::~CConfigKeyCheck() {
  for (size_t i = 0; i < sectionCount_; ++i) Free(sections_[i]);
  if (sections_) Free(sections_);
}

void CConfigKeyCheck::Report(const char* message) {
  ++warnings_;
  if (report_) report_(message, user_);
}

bool CConfigKeyCheck::IsReportedSection(const char* section) const {
  for (size_t i = 0; i < sectionCount_; ++i)
    if (ConfigNamesEqual(sections_[i], section)) return true;
  return false;
}

void CConfigKeyCheck::UnknownSection(const char* section, const INIPLACE* place) {
  if (IsReportedSection(section)) return;
  if (sectionCount_ == sectionCapacity_) {
    size_t wanted = sectionCapacity_ ? sectionCapacity_ * 2 : 8;
    void* grown = sections_ ? Reallocate(wanted * sizeof(char*), sections_) : Allocate(wanted * sizeof(char*));
    if (grown) {
      sections_ = static_cast<char**>(grown);
      sectionCapacity_ = wanted;
    }
  }
  char* copy = sectionCount_ < sectionCapacity_ ? DuplicateString(section) : nullptr;
  if (copy) sections_[sectionCount_++] = copy;
  char line[32], hint[256], message[kMessageSize];
  LineText(place ? place->sectionLine : 0, line, sizeof(line));
  SectionHint(section, hint, sizeof(hint));
  snprintf(message, sizeof(message), "unknown section [%s]%s: the launcher never reads it%s", section, line, hint);
  Report(message);
}

void CConfigKeyCheck::Key(const char* section, const char* key, const INIPLACE* place) {
  CONFIGSECTIONKIND kind;
  if (!ConfigSectionKindOf(section, &kind)) {
    UnknownSection(section, place);
    return;
  }
  // The rename list's keys are the files to rename.
  if (kind == CONFIGSECTION_RENAMELIST) return;
  char line[32], hint[256], message[kMessageSize];
  LineText(place ? place->keyLine : 0, line, sizeof(line));
  const CONFIGKEYINFO* info = FindConfigKeyInfo(kind, key);
  if (info && (info->flags & CONFIGKEY_USER_ONLY)) {
    snprintf(message, sizeof(message), "key %s in [%s]%s belongs to the player's user file: the launcher ignores "
             "keys beginning with \"_\" everywhere else", key, section, line);
    Report(message);
    return;
  }
  if (info) return;
  OtherKinds(kind, key, hint, sizeof(hint));
  const CONFIGKEYINFO* suggestion = SuggestConfigKey(kind, key);
  if (hint[0]) snprintf(message, sizeof(message), "unknown key %s in [%s]%s (a key of %s)", key, section, line, hint);
  else if (suggestion)
    snprintf(message, sizeof(message), "unknown key %s in [%s]%s (did you mean %s?)", key, section, line,
             suggestion->name);
  else snprintf(message, sizeof(message), "unknown key %s in [%s]%s", key, section, line);
  Report(message);
}
