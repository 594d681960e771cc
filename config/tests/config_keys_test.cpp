// Conversions of key values, the accessors of "Loriat", the item records and the
// external argument list, read from a real configuration file.
#include "config/config_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_init.h"
#include "config/config_records.h"
#include "config/tests/config_test_util.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;
using std::vector;

// Leading blanks and a sign are accepted, then decimal digits up to the first other character, so
// "0x10" stops at the x and gives 0. Values out of range are held at the nearest limit instead of
// wrapping.
TEST(ConfigValue, Numbers) {
  struct CASE {
    const char* text;
    int32_t value;
  } cases[] = {
      {"  42abc", 42}, {"abc", 0}, {"-1", -1}, {"+7", 7}, {"", 0}, {"\t12", 12},
      {"0x10", 0}, {"007", 7}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
  };
  for (const CASE& c : cases) EXPECT_EQ(ParseConfigNumber(c.text), c.value) << c.text;
  EXPECT_EQ(ParseConfigUnsigned("4294967295"), 0xFFFFFFFFu);
  // The unsigned form lets a minus sign wrap: -1 becomes the largest 32-bit value.
  EXPECT_EQ(ParseConfigUnsigned("-1"), 0xFFFFFFFFu);
}

// COLORREF keeps red in the lowest byte, so "#0000ff", pure blue, becomes 0x00FF0000. In the short
// form each digit is doubled: "#abc" is AA BB CC. Percentages are cut, not rounded: 50% of 255 is
// 127.5 and gives 127. Inside rgb() a prefix sets the base, so 0x10 is 16 and 010 is 8. Too large
// a part is held at 255, but a negative one makes the whole colour invalid.
TEST(ConfigValue, Colours) {
  struct CASE {
    const char* text;
    COLORREF value;
  } cases[] = {
      {"#fff", 0x00FFFFFF},
      {"#0000ff", 0x00FF0000},
      {"  #102030", RGB(0x10, 0x20, 0x30)},
      {"#abc", RGB(0xAA, 0xBB, 0xCC)},
      {"rgb(100%, 0, 0)", 0x000000FF},
      {"rgb(50%,0,0)", RGB(127, 0, 0)},
      {"rgb(0x10, 010, 300)", RGB(16, 8, 255)},
      {"rgb( 1,\t2 , 3 )", RGB(1, 2, 3)},
      {"rgb(200%, 0, 0)", RGB(255, 0, 0)},
      {"#111111000", CONFIG_COLOR_INVALID},
      {"#ffff", CONFIG_COLOR_INVALID},
      {"#ggg", CONFIG_COLOR_INVALID},
      {"blue", CONFIG_COLOR_INVALID},
      {"", CONFIG_COLOR_INVALID},
      {"rgb(1, 2)", CONFIG_COLOR_INVALID},
      {"rgb(1, 2, 3", CONFIG_COLOR_INVALID},
      {"rgb(-1, 2, 3)", CONFIG_COLOR_INVALID},
  };
  for (const CASE& c : cases) EXPECT_EQ(ParseConfigColor(c.text), c.value) << c.text;
}

// A "#" followed by a number names a string entry, and text after the number is ignored. An
// unknown number gives an empty string, and text without "#" comes back unchanged.
TEST(ConfigValue, StringReferences) {
  EXPECT_STREQ(ResolveStringRef("#1005"), "Start");
  EXPECT_STREQ(ResolveStringRef("#1006 and more"), "Close");
  EXPECT_STREQ(ResolveStringRef("#103"), "Save");
  EXPECT_STREQ(ResolveStringRef("#64999"), "");
  EXPECT_STREQ(ResolveStringRef("plain"), "plain");
  // The same entry is loaded once and stays put.
  EXPECT_EQ(ResolveStringRef("#1005"), ResolveStringRef("#01005"));
  // This test has no fixture to clean up after it, so the kept texts are released by hand.
  ReleaseStringRefs();
}

// Several values are odd on purpose: -1 and 5 for switches, a number followed by a word, empty
// arguments. The long names have 26 + 10 + 11 = 47 and 48 characters, one on each side of the
// limit for patcher names.
const char kConfig[] =
    "[Loriat]\r\n"
    "ConfigIsReady=-1\r\n"
    "DevMode=1730526148\r\n"
    "UserNameMin=  4 chars\r\n"
    "MiscInfo=1\r\n"
    "EditBackgroundColor=#fff\r\n"
    "StatusForegroundColor=rgb(50%,0,0)\r\n"
    "IDC_USERNAME.X=10\r\nIDC_USERNAME.Y=20\r\nIDC_USERNAME.W=30\r\nIDC_USERNAME.H=40\r\n"
    "IDC_CHECKSAVE.DisplayName=#103\r\n"
    "ExternalArgs=1;;-x;\r\n"
    "[Loriat.Buttons.PLAY#2]\r\nX=1\r\nY=2\r\nW=3\r\nH=4\r\nActionType=4\r\nDisplayName=#1005\r\n"
    "ActionData=client.exe\r\nActionHandler=exefile\r\n"
    "[Loriat.Browsers.NEWS]\r\nx=5\r\nurl=#1006\r\n"
    "[Loriat.Patchers.MAIN]\r\nInfFile=main.inf\r\nPakFile=data.grf\r\nWebList=list.txt\r\n"
    "WebPath=/patch/\r\nWebSite=a.example;b.example\r\nWebProt=https\r\nInfPatchMin=3\r\n"
    "InfPatchMax=-2\r\nWebListVer=2\r\nWebFlag=1\r\nTryNext=5\r\n"
    "[Loriat.Patchers.SECOND]\r\nInfFile=second.inf\r\n"
    "[Loriat.Patchers.ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJK]\r\nInfFile=47.inf\r\n"
    "[Loriat.Patchers.ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKL]\r\nInfFile=48.inf\r\n"
    "[Loriat.Buttons.ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKL]\r\nX=48\r\n";

class ConfigKeysTest : public ::testing::Test {
 protected:
  ConfigKeysTest() : folder_("config-keys") {}
  void SetUp() override {
    blocks_ = CurrentBlocks();
    string user = folder_.File("keys.ini");
    ASSERT_TRUE(WriteWholeFile(user, kConfig));
    // Without a module or a compiled document, every value comes from kConfig or from a default.
    CONFIGPLACES places = {nullptr, nullptr, user.c_str()};
    ASSERT_TRUE(ConfigInitFrom(places));
  }
  void TearDown() override {
    ConfigRelease();
    EXPECT_EQ(CurrentBlocks(), blocks_) << "allocator blocks leaked";
  }
  CTestFolder folder_;
  uint64_t blocks_ = 0;
};

TEST_F(ConfigKeysTest, LoriatKeys) {
  EXPECT_TRUE(GetConfigIsReady());
  EXPECT_TRUE(IsDevMode());
  EXPECT_EQ(GetUserNameMin(), 4);
  // A missing number reads as 0; FontSize below is the exception and gives its default of 9.
  EXPECT_EQ(GetPassWordMin(), 0);
  EXPECT_EQ(GetFontSize(), 9);
  EXPECT_EQ(GetMiscInfo(), 1u);
  EXPECT_FALSE(GetSecondInstance());
  EXPECT_STREQ(GetLaunchMutex(), "");
  EXPECT_NE(GetFontFace(), nullptr);
  EXPECT_EQ(GetEditBackgroundColor(), 0x00FFFFFFu);
  EXPECT_EQ(GetEditForegroundColor(), CONFIG_COLOR_INVALID);
  EXPECT_EQ(GetStatusForegroundColor(), RGB(127, 0, 0));
  EXPECT_STREQ(GetCheckSaveDisplayName(), "Save");
  CONTROLPLACE place;
  GetControlPlace(kControlUserName, &place);
  // 10 + 20 + 30 + 40, so one sum covers all four fields.
  EXPECT_EQ(place.x + place.y + place.w + place.h, 100);
  GetControlPlace(kControlProgressBar, &place);
  // The struct still held x = 10 from the call before, so a control without keys must overwrite it
  // with 0.
  EXPECT_EQ(place.x, 0);
}

TEST_F(ConfigKeysTest, DevModeNeedsOneOfTheTwoCodes) {
  // Two of these lie exactly one below an accepted code, which rules out a range check or a test
  // for nonzero.
  for (const char* code : {"1", "1730526147", "1852037418", "-1", "abc"}) {
    ASSERT_TRUE(GlobalConfig()->Set("Loriat", "DevMode", code));
    EXPECT_FALSE(IsDevMode()) << code;
  }
  ASSERT_TRUE(GlobalConfig()->Set("Loriat", "DevMode", "1852037419"));
  EXPECT_TRUE(IsDevMode());
}

TEST_F(ConfigKeysTest, ExternalArgsSplitIntoOneAllocation) {
  EXPECT_FALSE(IsExternalArgsEmpty());
  size_t count = 0;
  char** args = nullptr;
  ASSERT_TRUE(GetExternalArgs(&count, &args));
  // Splitting "1;;-x;" at the semicolons would give four pieces. The empty one in the middle is
  // dropped, while the one after the last semicolon stays as an empty argument.
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(args[0], "1");
  EXPECT_STREQ(args[1], "-x");
  EXPECT_STREQ(args[2], "");
  // One Free returns the pointer array together with the texts, so the strings must not be freed
  // singly or used afterwards.
  Free(args);
  ASSERT_TRUE(GlobalConfig()->Set("Loriat", "ExternalArgs", ""));
  EXPECT_TRUE(IsExternalArgsEmpty());
}

TEST_F(ConfigKeysTest, Records) {
  BUTTONCONFIG button;
  GetButton("PLAY#2", &button);
  EXPECT_EQ(button.x + button.y + button.w + button.h, 10);
  EXPECT_EQ(button.actionType, 4);
  // Display names and browser addresses go through the string references: "#1005" gives "Start",
  // and "#1006" below gives "Close".
  EXPECT_STREQ(button.displayName, "Start");
  EXPECT_STREQ(button.actionData, "client.exe");
  EXPECT_STREQ(button.actionHandler, "exefile");

  BROWSERCONFIG browser;
  GetBrowser("NEWS", &browser);
  EXPECT_EQ(browser.x, 5);
  EXPECT_STREQ(browser.url, "Close");

  PATCHERCONFIG patcher;
  GetPatcher("MAIN", &patcher);
  EXPECT_STREQ(patcher.infFile, "main.inf");
  EXPECT_STREQ(patcher.pakFile, "data.grf");
  EXPECT_STREQ(patcher.webList, "list.txt");
  EXPECT_STREQ(patcher.webPath, "/patch/");
  EXPECT_STREQ(patcher.webSite, "a.example;b.example");
  EXPECT_STREQ(patcher.webProt, "https");
  EXPECT_EQ(patcher.infPatchMin, 3);
  EXPECT_EQ(patcher.infPatchMax, -2);
  EXPECT_EQ(patcher.webListVer, 2);
  EXPECT_EQ(patcher.webFlag, 1);
  // The file says TryNext=5; any nonzero number counts as true.
  EXPECT_TRUE(patcher.tryNext);

  // The same struct is used again on purpose: anything the call failed to reset would still show
  // the values of MAIN.
  GetPatcher("MISSING", &patcher);
  EXPECT_STREQ(patcher.infFile, "");
  EXPECT_STREQ(patcher.webProt, "");
  EXPECT_EQ(patcher.webFlag, 0);
  EXPECT_FALSE(patcher.tryNext);
}

// The neighbouring sections are traps. If the 48-character patcher name were cut to 47 and looked
// up, it would find "47.inf". Likewise the 49-character button name, cut to 48, would find X=48
// instead of giving 0.
TEST_F(ConfigKeysTest, LongItemNamesAreCutAndFindNothing) {
  PATCHERCONFIG patcher;
  GetPatcher("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJK", &patcher);  // 47
  EXPECT_STREQ(patcher.infFile, "47.inf");
  GetPatcher("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKL", &patcher);  // 48
  EXPECT_STREQ(patcher.infFile, "") << "a cut name must not find the 47-byte section";
  BUTTONCONFIG button;
  GetButton("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKL", &button);  // 48 fits for buttons
  EXPECT_EQ(button.x, 48);
  GetButton("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLM", &button);
  EXPECT_EQ(button.x, 0);
}

struct ITEMS {
  vector<string> names;
  // High enough that a list is not cut short unless a test lowers it.
  size_t stopAfter = 100;
};

bool ListItem(uint32_t number, const char* section, const char* name, void* user) {
  auto* items = static_cast<ITEMS*>(user);
  items->names.push_back(std::to_string(number) + ":" + name + "@" + section);
  // Returning false ends the enumeration. With stopAfter at 2 the first item gives 1 < 2 and goes
  // on, and the second stops it.
  return items->names.size() < items->stopAfter;
}

TEST_F(ConfigKeysTest, EnumerationsGiveTheTextAfterTheLastDot) {
  ITEMS buttons;
  EnumerateButtons(ListItem, &buttons);
  ASSERT_EQ(buttons.names.size(), 2u);
  EXPECT_EQ(buttons.names[0], "0:PLAY#2@Loriat.Buttons.PLAY#2");
  ITEMS patchers;
  // The file has four patcher sections, so getting exactly two names shows that the callback's
  // false is obeyed.
  patchers.stopAfter = 2;
  EnumeratePatchers(ListItem, &patchers);
  EXPECT_EQ(patchers.names, (vector<string>{"0:MAIN@Loriat.Patchers.MAIN", "1:SECOND@Loriat.Patchers.SECOND"}));
  ITEMS browsers;
  // Numbering starts at 0 again for each kind of item.
  EnumerateBrowsers(ListItem, &browsers);
  EXPECT_EQ(browsers.names, (vector<string>{"0:NEWS@Loriat.Browsers.NEWS"}));
}

}  // namespace
