// The launcher's string tables as it ships them: every language has every English
// entry, translated, with the same printf conversions, line breaks, tabs and quotes,
// and fits the ANSI code page and the buffers the launcher loads it into. Then, under
// each user-interface language, the table the system picks and the text a player sees.
#include <windows.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/helpers/dialog_driver.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"
#include "tests/helpers/wide_text.h"

namespace {

using std::map;
using std::set;
using std::string;
using std::vector;
using std::wstring;

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// One row per table the launcher should carry. The id includes the sublanguage, so the two Spanish
// sorts are rows of their own.
struct LANGUAGE {
  LANGID id;
  const char* name;
  UINT codePage;          // the ANSI code page of systems in this language
  const wchar_t* notReady;  // entry 1043, as a translator wrote it
};

const LANGUAGE kLanguages[] = {
    {MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_SAUDI_ARABIA), "Arabic", 1256,
     L"التكوين غير جاهز.\nالرجاء مراجعة الوثائق والمحاولة مرة أخرى."},
    {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), "Chinese Traditional", 950,
     L"設定尚未就緒。\n請參閱說明文件後再試一次。"},
    {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), "German", 1252,
     L"Die Konfiguration ist nicht bereit.\nBitte lesen Sie die Dokumentation und versuchen Sie es erneut."},
    {kEnglish, "English (United States)", 1252, L"Configuration is not ready.\nPlease check documentation and try again."},
    {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH), "Spanish, traditional sort", 1252,
     L"La configuración no está lista.\nConsulte la documentación e inténtelo de nuevo."},
    {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), "Spanish, modern sort", 1252,
     L"La configuración no está lista.\nConsulte la documentación e inténtelo de nuevo."},
    {MAKELANGID(LANG_ITALIAN, SUBLANG_ITALIAN), "Italian", 1252,
     L"La configurazione non è pronta.\nConsultare la documentazione e riprovare."},
    {MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), "Japanese", 932,
     L"構成の準備ができていません。\nドキュメントを確認して、もう一度お試しください。"},
    {MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN), "Portuguese (Brazil)", 1252,
     L"A configuração não está pronta.\nConsulte a documentação e tente novamente."},
    {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), "Chinese Simplified", 936, L"配置尚未就绪。\n请查阅文档后重试。"},
};

const LANGUAGE* FindLanguage(LANGID id) {
  for (const LANGUAGE& language : kLanguages)
    if (language.id == id) return &language;
  return nullptr;
}

typedef map<UINT, wstring> TABLE;

// The shipped launcher, loaded as data: its string blocks by language.
class CLauncherStrings {
 public:
  // Loading as a data file maps the launcher without running any of its code. When that fails,
  // module_ stays null and tables_ stays empty.
  CLauncherStrings() {
    module_ = LoadLibraryExA(BinaryPath("app\\tovanel.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // 6 is RT_STRING. The enumeration is nested: EnumBlock runs per string block and EnumLanguage
    // per language of that block, with this object passed along because the callbacks are static.
    if (module_) EnumResourceNamesW(module_, MAKEINTRESOURCEW(6), EnumBlock, reinterpret_cast<LONG_PTR>(this));
  }
  ~CLauncherStrings() {
    if (module_) FreeLibrary(module_);
  }
  CLauncherStrings(const CLauncherStrings&) = delete;
  CLauncherStrings& operator=(const CLauncherStrings&) = delete;

  HMODULE module() const { return module_; }
  const map<LANGID, TABLE>& tables() const { return tables_; }

 private:
  static BOOL CALLBACK EnumBlock(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR self) {
    return EnumResourceLanguagesW(module, type, name, EnumLanguage, self);
  }
  static BOOL CALLBACK EnumLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR self) {
    HRSRC found = FindResourceExW(module, type, name, language);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const WORD* block = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    if (!block) return TRUE;
    const WORD* end = block + SizeofResource(module, found) / sizeof(WORD);
    // String blocks are numbered from 1 and hold 16 ids each: block 66 starts at (66 - 1) * 16 =
    // 1040, so its string at index 3 is entry 1043.
    UINT first = (static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)) - 1) * 16;
    TABLE& table = reinterpret_cast<CLauncherStrings*>(self)->tables_[language];
    // Sixteen counted strings; empty ones are no entries.
    for (UINT i = 0; i < 16 && block < end; ++i) {
      WORD length = *block++;
      // The length counts UTF-16 units, the same unit as the WORD pointer. A count that would run
      // past the end of the resource ends the block, and the entries read so far stay.
      if (length > end - block) break;
      if (length) table[first + i] = wstring(reinterpret_cast<const wchar_t*>(block), length);
      block += length;
    }
    return TRUE;
  }

  HMODULE module_ = nullptr;
  map<LANGID, TABLE> tables_;
};

// Loads the launcher on the first call and keeps it, so the tests all read the same tables.
const CLauncherStrings& Launcher() {
  static CLauncherStrings strings;
  return strings;
}

// What must stay as in English: printf conversions, line feeds, carriage returns,
// tabs and double quotes, in their order.
vector<wstring> FormatTokens(const wstring& text) {
  // Example: "%-5d of %s\n" gives the tokens "%-5d", "%s" and the line feed. The lists are
  // compared in order, so a translation that swaps %s and %d fails although it has the same
  // conversions.
  vector<wstring> tokens;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\n' || c == L'\r' || c == L'\t' || c == L'"') {
      tokens.push_back(wstring(1, c));
      continue;
    }
    if (c != L'%') continue;
    // Flags, width, precision and size prefixes are skipped up to the first other character, which
    // closes the token: in "%-5d" end goes from 1 to 3, then to 4. "%%" becomes one token.
    size_t end = i + 1;
    while (end < text.size() && wcschr(L"-+ #0123456789.*hlLzjtI", text[end])) ++end;
    if (end < text.size()) ++end;  // the conversion letter, or whatever stands there
    tokens.push_back(text.substr(i, end - i));
    i = end - 1;
  }
  return tokens;
}

// The text in the code page, or false when a character has no exact byte form there.
bool InCodePage(const wstring& text, UINT codePage, string* bytes) {
  BOOL defaulted = FALSE;
  // WC_NO_BEST_FIT_CHARS makes a look-alike substitute count as a default character, so defaulted
  // reports it. The length is passed without the NUL, so bytes holds the text alone. Empty text
  // fails here, as the conversion rejects a length of 0; the tables hold no empty entries.
  int size = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, &defaulted);
  if (size <= 0 || defaulted) return false;
  bytes->assign(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), &(*bytes)[0], size,
                      nullptr, &defaulted);
  return !defaulted;
}

// The buffers entries are loaded into (bytes with the terminating NUL); others 1,024.
size_t LoadBufferSize(UINT id) {
  switch (id) {
    case IDS_TITLE:
      return 64;
    case IDS_CLIENT_START_FAILED:
    case IDS_MISCINFO_INTRO:
    case IDS_MISCINFO_QUESTION:
      return 256;
    case IDS_MISCINFO_MAC:
      return 256 - 5;  // the consent list: CR, LF, tab, hyphen and blank before it
    default:
      return 1024;
  }
}

// Sets are compared, so both a missing and an extra language fail. A language counts as present as
// soon as one of its string blocks could be read.
TEST(StringTables, TheTenLanguagesAndNoOther) {
  ASSERT_NE(Launcher().module(), nullptr);
  set<LANGID> want, got;
  for (const LANGUAGE& language : kLanguages) want.insert(language.id);
  for (const auto& table : Launcher().tables()) got.insert(table.first);
  EXPECT_EQ(got, want);
}

TEST(StringTables, EveryTableHasTheEnglishEntriesWithTheirFormats) {
  const auto& tables = Launcher().tables();
  ASSERT_TRUE(tables.count(kEnglish));
  const TABLE& english = tables.at(kEnglish);
  ASSERT_GT(english.size(), 40u);
  for (const auto& language : tables) {
    const LANGUAGE* known = FindLanguage(language.first);
    SCOPED_TRACE(known ? known->name : "unknown language");
    for (const auto& entry : english) {
      auto found = language.second.find(entry.first);
      if (found == language.second.end()) {
        ADD_FAILURE() << "entry " << entry.first << " is missing";
        continue;
      }
      EXPECT_EQ(FormatTokens(found->second), FormatTokens(entry.second))
          << "entry " << entry.first << ": \"" << Utf8(found->second) << "\"";
    }
    for (const auto& entry : language.second)
      EXPECT_TRUE(english.count(entry.first)) << "entry " << entry.first << " is not in the English table";
  }
}

TEST(StringTables, EntriesAreTranslated) {
  const auto& tables = Launcher().tables();
  const TABLE& english = tables.at(kEnglish);
  for (const auto& language : tables) {
    if (language.first == kEnglish) continue;
    SCOPED_TRACE(FindLanguage(language.first) ? FindLanguage(language.first)->name : "unknown language");
    for (const auto& entry : language.second) {
      if (entry.first == IDS_TITLE) {
        EXPECT_EQ(entry.second, L"Tovanel") << "the product's name stays";
        continue;
      }
      auto same = english.find(entry.first);
      if (same == english.end()) continue;
      EXPECT_NE(entry.second, same->second) << "entry " << entry.first << " is English";
    }
  }
}

// The name the system gives its Task Manager in each language: a message of the
// launcher must not read as the system's tool (the worker manager is the launcher's
// own background jobs).
const struct {
  LANGID id;
  const wchar_t* taskManager;
} kTaskManagerNames[] = {
    {MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_SAUDI_ARABIA), L"إدارة المهام"},
    {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), L"工作管理員"},
    {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), L"task-manager"},
    {kEnglish, L"task manager"},
    {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH), L"administrador de tareas"},
    {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), L"administrador de tareas"},
    {MAKELANGID(LANG_ITALIAN, SUBLANG_ITALIAN), L"gestione attività"},
    {MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), L"タスク マネージャー"},
    {MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN), L"gerenciador de tarefas"},
    {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), L"任务管理器"},
};

wstring Lowered(wstring text) {
  if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

TEST(StringTables, NoEntryReadsAsTheSystemsTaskManager) {
  const auto& tables = Launcher().tables();
  for (const auto& name : kTaskManagerNames) {
    auto table = tables.find(name.id);
    ASSERT_NE(table, tables.end());
    SCOPED_TRACE(FindLanguage(name.id)->name);
    ASSERT_TRUE(table->second.count(IDS_WORKER_MGR_FAILED));
    for (const auto& entry : table->second)
      EXPECT_EQ(Lowered(entry.second).find(name.taskManager), wstring::npos)
          << "entry " << entry.first << ": \"" << Utf8(entry.second) << "\"";
  }
}

TEST(StringTables, EntriesFitTheirCodePageAndBuffers) {
  for (const auto& language : Launcher().tables()) {
    const LANGUAGE* known = FindLanguage(language.first);
    if (!known) continue;
    SCOPED_TRACE(known->name);
    const TABLE& table = language.second;
    for (const auto& entry : table) {
      string bytes;
      if (!InCodePage(entry.second, known->codePage, &bytes)) {
        ADD_FAILURE() << "entry " << entry.first << " has characters outside code page " << known->codePage;
        continue;
      }
      // The size is in bytes of the code page, without the NUL, so it must be strictly smaller: a
      // title may have 63 bytes for its buffer of 64. In the double-byte code pages a character
      // can take two bytes.
      EXPECT_LT(bytes.size(), LoadBufferSize(entry.first)) << "entry " << entry.first << " would be cut";
    }
    // The consent question is the introduction, the list and the question in 896 bytes.
    string intro, item, question;
    if (InCodePage(table.at(IDS_MISCINFO_INTRO), known->codePage, &intro) &&
        InCodePage(table.at(IDS_MISCINFO_MAC), known->codePage, &item) &&
        InCodePage(table.at(IDS_MISCINFO_QUESTION), known->codePage, &question)) {
      // 5 stands for the bytes before the list item and 4 for those after it; strictly less than
      // 896 leaves the NUL its byte. With every part at its own limit the sum is 255 + 5 + 250 + 4
      // + 255 = 769, so this check starts to matter when a limit in LoadBufferSize is raised.
      EXPECT_LT(intro.size() + 5 + item.size() + 4 + question.size(), 896u);
    }
  }
}

// ----- Under the user-interface language of the run (LC_ALL under Wine) -------------

LANGID ExpectedUiLanguage() {
  // The variable holds the LANGID in hexadecimal: "0407" gives 0x0407, German. Unset or empty, the
  // run is taken to be English.
  char value[16] = {};
  if (!GetEnvironmentVariableA("TOVANEL_UI_LANGUAGE", value, sizeof(value))) return kEnglish;
  return static_cast<LANGID>(strtoul(value, nullptr, 16));
}

// The resource functions look up a block, not an entry: 1043 / 16 + 1 = 66, the inverse of the
// calculation in EnumLanguage.
const int kNotReadyBlock = IDS_CONFIG_NOT_READY / 16 + 1;

TEST(UiLanguage, TheSystemPicksThatLanguagesTable) {
  const LANGUAGE* language = FindLanguage(ExpectedUiLanguage());
  ASSERT_NE(language, nullptr);
  SCOPED_TRACE(language->name);
  // Comes before the lookups because FindResourceW chooses by the user-interface language; with
  // another one active, the results below would say nothing about this one.
  ASSERT_EQ(GetUserDefaultUILanguage(), language->id) << "the locale of this run selects the language";
  HMODULE module = Launcher().module();
  ASSERT_NE(module, nullptr);
  HRSRC picked = FindResourceW(module, MAKEINTRESOURCEW(kNotReadyBlock), MAKEINTRESOURCEW(6));
  HRSRC exact = FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(kNotReadyBlock), language->id);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(picked, exact) << "the table of exactly this language, sublanguage and sort included";

  // LoadStringA hands the launcher the text in the ANSI code page, without loss.
  char text[1024] = {};
  ASSERT_GT(LoadStringA(module, IDS_CONFIG_NOT_READY, text, sizeof(text)), 0);
  // The text is converted back from this code page for the comparison. A character the code page
  // lacks would come back as a substitute and differ from notReady.
  EXPECT_EQ(GetACP(), language->codePage);
  wchar_t wide[1024] = {};
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide, ARRAYSIZE(wide));
  EXPECT_EQ(wstring(wide), wstring(language->notReady));
}

TEST(UiLanguage, TheLauncherShowsThatLanguagesText) {
  const LANGUAGE* language = FindLanguage(ExpectedUiLanguage());
  ASSERT_NE(language, nullptr);
  SCOPED_TRACE(language->name);
  CTestFolder folder("ui_language");
  string exe = folder.File("tovanel.exe");
  ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), exe.c_str(), FALSE));
  // No configuration beside it: the launcher says so (1043) and ends.
  HANDLE process = nullptr;
  DWORD processId = 0;
  ASSERT_TRUE(StartProcess("\"" + exe + "\"", folder.Path().c_str(), &process, &processId));
  MESSAGEBOXSEEN box;
  bool seen = WaitForMessageBox(processId, "Tovanel", 20000, &box);
  if (seen) {
    // 0xFFFF is the control id of the text in a system message box.
    EXPECT_EQ(ControlTextW(GetDlgItem(box.window, 0xFFFF)), wstring(language->notReady));
    // The launcher waits in its box until a button is pressed; without this the wait for the exit
    // code would run out.
    PressMessageBoxButton(box.window, IDOK);
  }
  DWORD exitCode = 0;
  EXPECT_TRUE(WaitExitCode(process, 20000, &exitCode));
  CloseHandle(process);
  // Asserted only now because a failed ASSERT leaves the test at once: earlier, it would skip the
  // wait and CloseHandle.
  ASSERT_TRUE(seen) << "the launcher showed its box";
  EXPECT_EQ(exitCode, 1u);
}

}  // namespace
