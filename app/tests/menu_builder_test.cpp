// Popup menus built from tables, read back through the menu functions.
#include "app/menu_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::string;

// What one menu entry looks like to Windows, so that the tests compare the finished menu and not
// the table it came from.
struct READENTRY {
  UINT type;
  UINT id;
  HMENU submenu;
  string label;
};

// Looks entries up by position, since a separator has no ID of its own to search for. The buffer
// starts zeroed, so an entry without text reads as "".
READENTRY ReadEntry(HMENU menu, UINT position) {
  char label[256] = {};
  MENUITEMINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  info.dwTypeData = label;
  info.cch = sizeof(label);
  EXPECT_TRUE(GetMenuItemInfoA(menu, position, TRUE, &info));
  return {info.fType, info.wID, info.hSubMenu, label};
}

// Destroys the menu at the end of the test. DestroyMenu also takes the attached submenus with it,
// so these are not wrapped themselves; copying is off because two owners would destroy one menu
// twice.
class CMenu {
 public:
  explicit CMenu(HMENU menu) : menu_(menu) {}
  ~CMenu() {
    if (menu_) DestroyMenu(menu_);
  }
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  HMENU get() const { return menu_; }

 private:
  HMENU menu_;
};

// A table entry has one number field, which holds a command ID or, for a label starting with ">",
// the submenu's handle.
UINT_PTR Handle(HMENU menu) { return reinterpret_cast<UINT_PTR>(menu); }

TEST(BuildMenu, CommandsSubmenusAndSeparators) {
  const MENUITEMDESC progress[] = {{108, "Disabled"}, {109, "Error State"}, {110, "Set Value..."}};
  HMENU submenu = BuildMenu(progress, ARRAYSIZE(progress), CreatePopupMenu);
  ASSERT_NE(submenu, nullptr);
  // The three kinds of entry: a submenu, a separator with a null label, and a plain command.
  const MENUITEMDESC top[] = {{Handle(submenu), ">Progress Bar"}, {0, nullptr}, {111, "Set Status Text..."}};
  CMenu menu(BuildMenu(top, ARRAYSIZE(top), CreatePopupMenu));
  ASSERT_NE(menu.get(), nullptr);

  ASSERT_EQ(GetMenuItemCount(menu.get()), 3);
  READENTRY bar = ReadEntry(menu.get(), 0);
  EXPECT_EQ(bar.submenu, submenu);
  EXPECT_EQ(bar.label, "Progress Bar") << "the > is not shown";
  // Only the separator bit is tested, since the type may carry other flags.
  EXPECT_EQ(ReadEntry(menu.get(), 1).type & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR));
  READENTRY status = ReadEntry(menu.get(), 2);
  EXPECT_EQ(status.id, 111u);
  EXPECT_EQ(status.submenu, nullptr);
  EXPECT_EQ(status.label, "Set Status Text...");

  ASSERT_EQ(GetMenuItemCount(submenu), 3);
  const char* labels[] = {"Disabled", "Error State", "Set Value..."};
  for (UINT i = 0; i < 3; ++i) {
    READENTRY entry = ReadEntry(submenu, i);
    // The IDs run on from 108, so position 2 must give 110.
    EXPECT_EQ(entry.id, 108u + i);
    EXPECT_EQ(entry.label, labels[i]);
    EXPECT_EQ(entry.type & MFT_SEPARATOR, 0u);
  }
}

TEST(BuildMenu, HashLabelsAreStringTableEntries) {
  HMENU submenu = CreatePopupMenu();
  // Labels 1004 and 1006 exist in the string table and 1012 does not. "#10x" starts like an ID but
  // must not be read as 10, and a "#" further in is ordinary text.
  const MENUITEMDESC items[] = {
      {1, "#1004"}, {Handle(submenu), ">#1006"}, {2, "#1012"}, {3, "#10x"}, {4, "Plain #1004"},
  };
  CMenu menu(BuildMenu(items, ARRAYSIZE(items), CreatePopupMenu));
  ASSERT_NE(menu.get(), nullptr);
  EXPECT_EQ(ReadEntry(menu.get(), 0).label, "Tovanel");
  READENTRY close = ReadEntry(menu.get(), 1);
  EXPECT_EQ(close.label, "Close");
  EXPECT_EQ(close.submenu, submenu);
  EXPECT_EQ(ReadEntry(menu.get(), 2).label, "") << "an ID without an entry";
  EXPECT_EQ(ReadEntry(menu.get(), 3).label, "") << "not a decimal ID";
  EXPECT_EQ(ReadEntry(menu.get(), 4).label, "Plain #1004") << "only a leading # names an entry";
}

// Takes the place of CreatePopupMenu with the same signature and fails, to reach the path where no
// menu can be made.
HMENU WINAPI NoMenu() { return nullptr; }

// A menu made ahead, so that a table can name the menu being built.
HMENU g_madeAhead = nullptr;
HMENU WINAPI MadeAhead() { return g_madeAhead; }

TEST(BuildMenu, FailuresGiveNoMenu) {
  const MENUITEMDESC one[] = {{1, "One"}};
  // The array has an entry, but the count of 0 is what makes the table empty.
  EXPECT_EQ(BuildMenu(one, 0, CreatePopupMenu), nullptr) << "an empty table";
  EXPECT_EQ(BuildMenu(one, 1, NoMenu), nullptr) << "no menu made";

  // A menu cannot be its own submenu: that append fails, and the menu goes with the
  // submenus appended before it.
  HMENU appended = CreatePopupMenu();
  // Must be set before the table below, which copies the handle's value, and before BuildMenu
  // calls MadeAhead.
  g_madeAhead = CreatePopupMenu();
  const MENUITEMDESC items[] = {{Handle(appended), ">First"}, {Handle(g_madeAhead), ">Itself"}};
  EXPECT_EQ(BuildMenu(items, ARRAYSIZE(items), MadeAhead), nullptr);
  // The handles are dead, so BuildMenu destroyed both menus on failure and the test must not
  // destroy them again.
  EXPECT_FALSE(IsMenu(g_madeAhead));
  EXPECT_FALSE(IsMenu(appended));
}

}  // namespace
