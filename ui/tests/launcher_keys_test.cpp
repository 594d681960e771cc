// The launcher's tab order without a launcher: children of a stand-in window at given
// places are visited as a player reads them, from the top, then from the left,
// whatever order they were made in, skipping what cannot take the focus.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "tests/helpers/test_parent_window.h"
#include "ui/launcher_keys.h"

namespace {

struct PLACE {
  const char* name;
  int x, y;
  DWORD extraStyle;  // WS_TABSTOP, WS_DISABLED, or 0 (not a tab stop)
  bool visible;
};

class TabOrder : public ::testing::Test {
 protected:
  TabOrder() : parent_(40, 40, 400, 300, RGB(255, 255, 255)) {}
  HWND Add(const PLACE& place) {
    DWORD style = WS_CHILD | (place.visible ? WS_VISIBLE : 0) | place.extraStyle;
    HWND child = CreateWindowExA(0, "Button", place.name, style, place.x, place.y, 50, 20, parent_.get(), nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    children_.push_back(child);
    return child;
  }
  std::vector<const char*> Walk(HWND from, bool backwards, size_t steps) {
    std::vector<const char*> names;
    for (size_t i = 0; i < steps; ++i) {
      from = NextTabStopInReadingOrder(parent_.get(), from, backwards);
      if (!from) break;
      for (size_t j = 0; j < children_.size(); ++j)
        if (children_[j] == from) names.push_back(kPlaces[j].name);
    }
    return names;
  }

  static const PLACE kPlaces[];
  CTestParentWindow parent_;
  std::vector<HWND> children_;
};

// Made in an order of their own (as a configuration lists buttons).
const PLACE TabOrder::kPlaces[] = {
    {"start", 200, 240, WS_TABSTOP, true},  {"close", 360, 10, WS_TABSTOP, true},
    {"name", 200, 100, WS_TABSTOP, true},   {"status", 10, 200, 0, true},
    {"hidden", 10, 10, WS_TABSTOP, false},  {"off", 10, 120, WS_TABSTOP | WS_DISABLED, true},
    {"minimise", 330, 10, WS_TABSTOP, true}, {"news", 10, 100, WS_TABSTOP, true},
};

TEST_F(TabOrder, ReadingOrderSkipsWhatCannotTakeTheFocusAndWrapsAround) {
  for (const PLACE& place : kPlaces) Add(place);
  using Names = std::vector<const char*>;
  auto expect = [](const Names& got, const Names& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_STREQ(got[i], want[i]) << i;
  };
  expect(Walk(nullptr, false, 6), {"minimise", "close", "news", "name", "start", "minimise"});
  expect(Walk(children_[2], true, 5), {"news", "close", "minimise", "start", "name"});
  EXPECT_EQ(NextTabStopInReadingOrder(parent_.get(), children_[3], false), children_[6])
      << "from a control that is no tab stop: the first";
}

TEST_F(TabOrder, NothingToFocus) {
  Add({"status", 10, 10, 0, true});
  EXPECT_EQ(NextTabStopInReadingOrder(parent_.get(), nullptr, false), nullptr);
}

}  // namespace
