// tovanel-tool help CONFIG-KEY ...: the reference of configuration keys, from the key
// catalogue that the checks use and the operator's guide shows, so the three never
// disagree. A key is named as an operator would write it: "WebSite",
// "Loriat.FontSize", "Loriat.Buttons.ActionType", "Loriat.Buttons.START#1.ActionType"
// (the section's item name is passed over), "Buttons.ActionType", or a line copied
// from a configuration ("FontSize=10"); letter case aside.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/tool/tool_commands.h"
#include "config/config_catalogue.h"
#include "config/config_store.h"

namespace {

constexpr size_t kLineWidth = 80;
constexpr char kIndent[] = "  ";

struct KEYQUERY {
  bool anyKind = true;  // a bare key name: every section kind is searched
  CONFIGSECTIONKIND kind = CONFIGSECTION_LAUNCHER;
  std::string key;
};

// The section kinds by the words that name them after "Loriat.".
struct KINDWORD {
  const char* word;
  CONFIGSECTIONKIND kind;
};
const KINDWORD kKindWords[] = {{"Buttons.", CONFIGSECTION_BUTTON},
                               {"Browsers.", CONFIGSECTION_BROWSER},
                               {"Patchers.", CONFIGSECTION_PATCHER}};
constexpr char kLauncherWord[] = "Loriat.";
constexpr char kRenameWord[] = "PatchRenameList";

bool TakePrefix(std::string* text, const char* prefix) {
  size_t n = strlen(prefix);
  if (text->size() < n || _strnicmp(text->c_str(), prefix, n) != 0) return false;
  text->erase(0, n);
  return true;
}

KEYQUERY ParseQuery(const char* argument) {
  KEYQUERY query;
  std::string text = argument;
  text = text.substr(0, text.find('='));
  bool launcher = TakePrefix(&text, kLauncherWord);
  if (_stricmp(text.c_str(), kRenameWord) == 0) {
    query.anyKind = false;
    query.kind = CONFIGSECTION_RENAMELIST;
    return query;
  }
  for (const KINDWORD& word : kKindWords) {
    if (!TakePrefix(&text, word.word)) continue;
    // "NAME.KEY": item names hold no dot, keys of these sections neither.
    size_t dot = text.rfind('.');
    query.anyKind = false;
    query.kind = word.kind;
    query.key = dot == std::string::npos ? text : text.substr(dot + 1);
    return query;
  }
  query.anyKind = !launcher;
  query.kind = CONFIGSECTION_LAUNCHER;
  query.key = text;
  return query;
}

// The qualified name a suggestion is given in, in the form the operator used.
std::string QualifiedName(const KEYQUERY& query, const CONFIGKEYINFO& row) {
  if (query.anyKind) return row.name;
  for (const KINDWORD& word : kKindWords)
    if (word.kind == row.section) return std::string(kLauncherWord) + word.word + row.name;
  return std::string(kLauncherWord) + row.name;
}

// The type with what the launcher does with the key besides reading it.
std::string TypeText(const CONFIGKEYINFO& row) {
  std::string text = ConfigValueTypeText(row.type);
  if (row.flags & CONFIGKEY_USER_ONLY) text += ", user file only";
  if (row.flags & CONFIGKEY_WRITTEN_BACK) text += ", written back";
  if (row.flags & CONFIGKEY_BUILT_IN_ONLY) text += ", never from the user file";
  return text;
}

// The summary and the details as one text, as the guide shows it.
std::string KeyText(const CONFIGKEYINFO& row) {
  std::string text = row.summary;
  if (!row.details[0]) return text;
  // A summary that ends a sentence (or a quoted one) needs no second stop.
  bool stopped = !text.empty() && (text.back() == '.' || (text.size() > 1 && text.compare(text.size() - 2, 2, ".\"") == 0));
  return text + (stopped ? " " : ". ") + row.details;
}

void PrintWrapped(const std::string& text) {
  std::string line = kIndent;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (line.size() > strlen(kIndent) && line.size() + 1 + word.size() > kLineWidth) {
      printf("%s\n", line.c_str());
      line = kIndent;
    }
    if (line.size() > strlen(kIndent)) line += ' ';
    line += word;
  }
  if (line.size() > strlen(kIndent)) printf("%s\n", line.c_str());
}

void PrintKey(const CONFIGKEYINFO& row) {
  printf("%s %s\n", ConfigSectionKindText(row.section), row.name);
  printf("%stype:    %s\n", kIndent, TypeText(row).c_str());
  printf("%sdefault: %s\n", kIndent, row.absent[0] ? row.absent : "(empty)");
  printf("%sexample: %s\n\n", kIndent, row.example);
  PrintWrapped(KeyText(row));
}

// The rows a query names: one, or for a bare name every kind's row of that name.
std::vector<const CONFIGKEYINFO*> Find(const KEYQUERY& query) {
  std::vector<const CONFIGKEYINFO*> rows;
  if (!query.anyKind && query.kind == CONFIGSECTION_RENAMELIST) {
    rows.push_back(ConfigRenameListInfo());
    return rows;
  }
  size_t count = 0;
  const CONFIGKEYINFO* all = ConfigKeyCatalogue(&count);
  for (size_t i = 0; i < count; ++i)
    if ((query.anyKind || all[i].section == query.kind) && ConfigNamesEqual(all[i].name, query.key.c_str()))
      rows.push_back(&all[i]);
  return rows;
}

void ReportUnknown(const char* argument, const KEYQUERY& query) {
  const CONFIGSECTIONKIND kinds[] = {CONFIGSECTION_LAUNCHER, CONFIGSECTION_BUTTON, CONFIGSECTION_BROWSER,
                                     CONFIGSECTION_PATCHER};
  // A key of another section than the one named.
  if (!query.anyKind && !query.key.empty()) {
    KEYQUERY bare = query;
    bare.anyKind = true;
    std::vector<const CONFIGKEYINFO*> elsewhere = Find(bare);
    if (!elsewhere.empty()) {
      std::string where;
      for (const CONFIGKEYINFO* row : elsewhere)
        where += std::string(where.empty() ? "" : " or ") + ConfigSectionKindText(row->section);
      fprintf(stderr, "tovanel-tool: %s: %s is no key of %s; it is a key of %s\n", argument, query.key.c_str(),
              ConfigSectionKindText(query.kind), where.c_str());
      return;
    }
  }
  std::vector<std::string> suggestions;
  for (CONFIGSECTIONKIND kind : kinds) {
    if (!query.anyKind && kind != query.kind) continue;
    const CONFIGKEYINFO* row = SuggestConfigKey(kind, query.key.c_str());
    if (!row) continue;
    std::string name = QualifiedName(query, *row);
    bool known = false;
    for (const std::string& s : suggestions) known = known || s == name;
    if (!known) suggestions.push_back(name);
  }
  std::string hint;
  for (size_t i = 0; i < suggestions.size(); ++i)
    hint += std::string(i == 0 ? " (did you mean " : " or ") + suggestions[i];
  if (!hint.empty()) hint += "?)";
  fprintf(stderr, "tovanel-tool: unknown configuration key %s%s; tovanel-tool keys lists every key\n", argument,
          hint.c_str());
}

}  // namespace

int RunKeyHelpCommand(int argc, char** argv) {
  int result = 0;
  bool first = true;
  for (int i = 1; i < argc; ++i) {
    KEYQUERY query = ParseQuery(argv[i]);
    std::vector<const CONFIGKEYINFO*> rows = Find(query);
    if (rows.empty()) {
      ReportUnknown(argv[i], query);
      result = 1;
      continue;
    }
    for (const CONFIGKEYINFO* row : rows) {
      if (!first) printf("\n");
      first = false;
      PrintKey(*row);
    }
  }
  if (fflush(stdout) != 0) return 1;
  return result;
}
