// Dialog templates read back field by field as the published DLGTEMPLATEEX and
// DLGITEMTEMPLATEEX layout defines them, by a reader written for the test.
#include "app/dialog_template.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/about_box.h"
#include "app/list_dialog.h"
#include "app/text_dialog.h"
#include "support/allocator.h"

namespace {

using std::vector;
using std::wstring;

// For an ordinal class className stays empty, for a named one classOrdinal stays 0; ordinal tells
// which was read. offset counts from the start of the template, as its DWORD boundaries do.
struct READITEM {
  size_t offset;
  DWORD helpId, exStyle, style;
  short x, y, cx, cy;
  DWORD id;
  bool ordinal;
  WORD classOrdinal;
  wstring className;
  WORD title, extraCount;
};

struct READTEMPLATE {
  WORD dlgVer, signature;
  DWORD helpId, exStyle, style;
  WORD itemCount;
  short x, y, cx, cy;
  WORD menu, windowClass, title;
  bool hasFont;
  WORD pointSize, weight;
  BYTE italic, charSet;
  wstring face;
  // Set with the first item read, so it stays 0 in a template without items.
  size_t firstItem;
  vector<READITEM> items;
  size_t end;
  bool paddingZero;  // every alignment byte is zero
};

// Reads a template as the system does: fields in order, items on DWORD boundaries.
class CTemplateReader {
 public:
  // Keeps a reference, not a copy: the bytes must outlive the reader.
  explicit CTemplateReader(const vector<BYTE>& bytes) : bytes_(bytes) {}

  // Menu, window class, title and each item's title are read as one word each, which fits empty
  // ones. With a text there, the fields after it would be read from the wrong place. Returns false
  // once a read has run past the end; the fields from there on are then 0.
  bool Read(READTEMPLATE* t) {
    t->paddingZero = true;
    t->dlgVer = Word();
    t->signature = Word();
    t->helpId = Dword();
    t->exStyle = Dword();
    t->style = Dword();
    t->itemCount = Word();
    // Places are signed: an x of -1 is stored as the word 0xFFFF and has to come back as -1, not
    // 65535.
    t->x = static_cast<short>(Word());
    t->y = static_cast<short>(Word());
    t->cx = static_cast<short>(Word());
    t->cy = static_cast<short>(Word());
    t->menu = Word();
    t->windowClass = Word();
    t->title = Word();
    // DS_SHELLFONT contains the DS_SETFONT bit, so it counts too. Without that bit the font block
    // is missing altogether, not empty.
    t->hasFont = (t->style & DS_SETFONT) != 0;
    if (t->hasFont) {
      t->pointSize = Word();
      t->weight = Word();
      t->italic = Byte();
      t->charSet = Byte();
      t->face = Text();
    }
    // The check of ok_ ends the loop on a cut-off template; by itemCount alone it could go on to
    // add up to 65535 zeroed items.
    for (WORD i = 0; i < t->itemCount && ok_; ++i) {
      Align(t);
      if (i == 0) t->firstItem = pos_;
      READITEM item = {};
      item.offset = pos_;
      item.helpId = Dword();
      item.exStyle = Dword();
      item.style = Dword();
      item.x = static_cast<short>(Word());
      item.y = static_cast<short>(Word());
      item.cx = static_cast<short>(Word());
      item.cy = static_cast<short>(Word());
      item.id = Dword();
      // A first word of 0xFFFF says that the class follows as a number. Any other value is already
      // the first letter of the class name, so it is looked at without being consumed.
      if (Peek() == 0xFFFF) {
        Word();
        item.ordinal = true;
        item.classOrdinal = Word();
      } else {
        item.className = Text();
      }
      item.title = Word();
      item.extraCount = Word();
      t->items.push_back(item);
    }
    // Align stops at the last byte, so a template that ends off a DWORD boundary, without trailing
    // padding, is read as complete too.
    Align(t);
    t->end = pos_;
    return ok_;
  }

 private:
  // Past the end this gives 0 and clears ok_, which nothing sets again. Callers can therefore read
  // on without checks, and one look at ok_ at the end is enough.
  BYTE Byte() {
    if (pos_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return bytes_[pos_++];
  }
  WORD Word() {
    // The low byte is read in a statement of its own: C++ does not fix which operand of | is
    // evaluated first, so two Byte() calls in one expression could swap the bytes. Dword() does
    // the same with its words.
    WORD low = Byte();
    return static_cast<WORD>(low | (Byte() << 8));
  }
  DWORD Dword() {
    DWORD low = Word();
    return low | (static_cast<DWORD>(Word()) << 16);
  }
  // Puts the position back but not ok_: a peek past the end fails the whole read.
  WORD Peek() {
    size_t at = pos_;
    WORD value = Word();
    pos_ = at;
    return value;
  }
  wstring Text() {
    wstring text;
    // Ends at the terminating zero, or when the bytes run out before one is found.
    for (WORD c; ok_ && (c = Word()) != 0;) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // Skips to the next DWORD boundary, noting any non-zero byte skipped.
  void Align(READTEMPLATE* t) {
    // Position 50 skips two bytes to 52; position 52 skips none. Boundaries count from the start
    // of the template, not from its address in memory.
    while (pos_ % 4 && pos_ < bytes_.size())
      if (Byte() != 0) t->paddingZero = false;
  }

  const vector<BYTE>& bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Asks for the size first, with no buffer, then builds into a buffer of exactly that size. The
// first call has to return false and still report the size.
vector<BYTE> Build(const DIALOGDESC& desc) {
  size_t size = 0;
  EXPECT_FALSE(BuildDialogTemplate(&desc, nullptr, 0, &size));
  vector<BYTE> bytes(size);
  size_t written = 0;
  EXPECT_TRUE(BuildDialogTemplate(&desc, bytes.data(), bytes.size(), &written));
  EXPECT_EQ(written, size);
  return bytes;
}

// Its checks are EXPECT, not ASSERT, because ASSERT can only be used in functions that return
// void. A caller gets a template back even after a failure here.
READTEMPLATE ReadBack(const DIALOGDESC& desc, size_t* size = nullptr) {
  vector<BYTE> bytes = Build(desc);
  if (size) *size = bytes.size();
  // Zeroed first, so fields of an absent font block compare as 0.
  READTEMPLATE t = {};
  EXPECT_TRUE(CTemplateReader(bytes).Read(&t)) << "the template ends early";
  EXPECT_EQ(t.end, bytes.size()) << "the size reported is the template's";
  EXPECT_TRUE(t.paddingZero);
  return t;
}

// The message font as the system reports it, and its size in points on this screen.
struct MESSAGEFONT {
  LOGFONTW font;
  WORD points;
};

MESSAGEFONT SystemMessageFont() {
  NONCLIENTMETRICSW metrics = {};
  // The system tells the version of the structure by this size and fails the call without it.
  metrics.cbSize = sizeof(metrics);
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // A negative lfHeight is the character height in pixels. At 96 dpi, -12 gives 12 * 72 / 96 = 9
  // points; -11 gives 8.25, which MulDiv rounds to 8.
  MESSAGEFONT m = {metrics.lfMessageFont, static_cast<WORD>(MulDiv(-metrics.lfMessageFont.lfHeight, 72, dpi))};
  return m;
}

constexpr DWORD kDialogStyle = 0x80C800C8;  // WS_POPUP, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME, DS_SHELLFONT
constexpr DWORD kChildVisible = WS_CHILD | WS_VISIBLE;

struct EXPECTEDITEM {
  // READITEM holds the ID as a DWORD, so the 0xFFFF of the etched lines must come back as
  // 0x0000FFFF; sign-extended to 0xFFFFFFFF it would not match.
  WORD id;
  WORD classOrdinal;
  DWORD style;  // as written, WS_CHILD and WS_VISIBLE included
  short x, y, cx, cy;
};

struct EXPECTEDDIALOG {
  const char* name;
  const DIALOGDESC* desc;
  short cx, cy;
  vector<EXPECTEDITEM> items;
};

// The numbers by which a template names the system's own control classes, as they stand after the
// 0xFFFF word.
constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kComboBox = 0x85;
constexpr DWORD kOk = kChildVisible | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kNotice = kChildVisible | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_CENTER | ES_READONLY;

// Places and sizes are in dialog units. The order of the items counts: they are compared index by
// index, and a dialog creates its controls, and so tabs through them, in template order.
const vector<EXPECTEDDIALOG>& ExpectedDialogs() {
  static const vector<EXPECTEDDIALOG> dialogs = {
      {"About box before Vista", &kAboutBoxClassic, 250, 172,
       {{100, kStatic, kChildVisible, 0, 0, 250, 34},
        {0xFFFF, kStatic, kChildVisible | SS_ETCHEDHORZ, 0, 34, 252, 1},
        {0xFFFF, kStatic, kChildVisible | SS_ETCHEDHORZ, 0, 143, 252, 1},
        {101, kStatic, kChildVisible | SS_ICON, 7, 7, 21, 20},
        {102, kStatic, kChildVisible | SS_NOPREFIX, 35, 7, 208, 10},
        {103, kStatic, kChildVisible | SS_NOPREFIX, 35, 17, 208, 10},
        {1, kButton, kOk, 193, 151, 50, 14},
        {104, kEdit, kNotice, 7, 42, 236, 94},
        {105, kButton, kChildVisible | WS_TABSTOP, 7, 151, 50, 14}}},
      {"About box from Vista", &kAboutBoxVista, 250, 175,
       {{100, kStatic, kChildVisible, 0, 0, 250, 149},
        {101, kStatic, kChildVisible | SS_ICON, 14, 14, 21, 20},
        {102, kStatic, kChildVisible | SS_NOPREFIX, 42, 14, 194, 10},
        {103, kStatic, kChildVisible | SS_NOPREFIX, 42, 24, 194, 10},
        {1, kButton, kOk, 193, 154, 50, 14},
        {104, kEdit, kNotice, 14, 41, 222, 94},
        {105, kButton, kChildVisible | WS_TABSTOP, 7, 154, 50, 14}}},
      {"choice dialog", &kChoiceDialog, 200, 47,
       {{100, kComboBox, kChildVisible | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 7, 7, 186, 100},
        {1, kButton, kChildVisible | BS_DEFPUSHBUTTON, 47, 26, 50, 14},
        {2, kButton, kChildVisible, 103, 26, 50, 14}}},
      {"text dialog", &kTextDialog, 200, 47,
       {{100, kEdit, kChildVisible | WS_BORDER | ES_AUTOHSCROLL, 7, 7, 186, 14},
        {1, kButton, kChildVisible | BS_DEFPUSHBUTTON, 47, 26, 50, 14},
        {2, kButton, kChildVisible, 103, 26, 50, 14}}},
  };
  return dialogs;
}

TEST(DialogTemplate, TheDialogsFieldByField) {
  MESSAGEFONT message = SystemMessageFont();
  for (const EXPECTEDDIALOG& e : ExpectedDialogs()) {
    SCOPED_TRACE(e.name);
    READTEMPLATE t = ReadBack(*e.desc);
    // Header: 32 bytes with an empty menu, the default class and an empty title.
    EXPECT_EQ(t.dlgVer, 1);
    EXPECT_EQ(t.signature, 0xFFFF);
    EXPECT_EQ(t.helpId, 0u);
    EXPECT_EQ(t.exStyle, 0u);
    // kDialogStyle leaves WS_VISIBLE out, so it is added here.
    EXPECT_EQ(t.style, kDialogStyle | WS_VISIBLE);
    EXPECT_EQ(t.itemCount, e.items.size());
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, e.cx);
    EXPECT_EQ(t.cy, e.cy);
    EXPECT_EQ(t.menu, 0);
    EXPECT_EQ(t.windowClass, 0);
    EXPECT_EQ(t.title, 0);
    // Font block: the system's message font.
    ASSERT_TRUE(t.hasFont);
    EXPECT_EQ(t.pointSize, message.points);
    EXPECT_EQ(t.weight, message.font.lfWeight);
    EXPECT_EQ(t.italic, message.font.lfItalic);
    EXPECT_EQ(t.charSet, message.font.lfCharSet);
    EXPECT_EQ(t.face, wstring(message.font.lfFaceName));
    // 6 bytes hold point size, weight, italic and character set; the face takes two bytes a letter
    // with its zero. "Arial" ends at 32 + 6 + 12 = 50, which puts the first item at 52.
    size_t fontEnd = 32 + 6 + (t.face.size() + 1) * 2;
    EXPECT_EQ(t.firstItem, (fontEnd + 3) / 4 * 4) << "the first item follows the font block on a DWORD boundary";
    // Items: ordinal classes, IDs, styles and places, each on a DWORD boundary.
    ASSERT_EQ(t.items.size(), e.items.size());
    for (size_t i = 0; i < e.items.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "item " << i);
      const READITEM& r = t.items[i];
      const EXPECTEDITEM& x = e.items[i];
      EXPECT_EQ(r.offset % 4, 0u);
      EXPECT_EQ(r.helpId, 0u);
      EXPECT_EQ(r.exStyle, 0u);
      EXPECT_EQ(r.style, x.style);
      EXPECT_EQ(r.id, x.id);
      EXPECT_TRUE(r.ordinal);
      EXPECT_EQ(r.classOrdinal, x.classOrdinal);
      EXPECT_EQ(r.x, x.x);
      EXPECT_EQ(r.y, x.y);
      EXPECT_EQ(r.cx, x.cx);
      EXPECT_EQ(r.cy, x.cy);
      EXPECT_EQ(r.title, 0) << "templates carry no texts";
      EXPECT_EQ(r.extraCount, 0);
      if (i + 1 < t.items.size()) {
        // 24 bytes of fields, 4 for the class, 2 for the empty title and 2 for the extra count:
        // already a multiple of 4, so no padding follows.
        EXPECT_EQ(t.items[i + 1].offset - r.offset, 32u) << "items of ordinal classes take 32 bytes";
      }
    }
  }
}

TEST(DialogTemplate, ChoiceAndTextDialogsFitTheirBuffers) {
  for (const DIALOGDESC* desc : {&kChoiceDialog, &kTextDialog}) {
    size_t size = 0;
    BuildDialogTemplate(desc, nullptr, 0, &size);
    EXPECT_LE(size, 212u);
  }
  // Even with the longest face a font can have.
  wstring longest(LF_FACESIZE - 1, L'F');
  // The changed description is a copy that holds only a pointer to the face, so longest must live
  // until the template is built.
  DIALOGDESC desc = kChoiceDialog;
  desc.face = longest.c_str();
  size_t size = 0;
  BuildDialogTemplate(&desc, nullptr, 0, &size);
  // 31 letters end the font block at 32 + 6 + 64 = 102, aligned 104; three items of 32 bytes make
  // 200.
  EXPECT_LE(size, 212u);
}

TEST(DialogTemplate, SmallBuffersAreLeftAloneAndTheSizeIsReported) {
  size_t size = 0;
  ASSERT_FALSE(BuildDialogTemplate(&kAboutBoxVista, nullptr, 0, &size));
  ASSERT_GT(size, 32u);
  // No room at all, one byte less than the header, and one byte less than the whole.
  for (size_t given : {size_t(0), size_t(31), size - 1}) {
    // Eight bytes more than the template needs, all 0xCC, so that a write past the given size
    // shows in the comparison instead of damaging the heap.
    vector<BYTE> buffer(size + 8, 0xCC);
    size_t reported = 0;
    EXPECT_FALSE(BuildDialogTemplate(&kAboutBoxVista, buffer.data(), given, &reported)) << given;
    EXPECT_EQ(reported, size);
    EXPECT_EQ(vector<BYTE>(size + 8, 0xCC), buffer) << "nothing is written into a buffer that is too small";
  }
  vector<BYTE> buffer(size + 8, 0xCC);
  size_t reported = 0;
  EXPECT_TRUE(BuildDialogTemplate(&kAboutBoxVista, buffer.data(), size, &reported));
  EXPECT_EQ(reported, size);
  EXPECT_EQ(vector<BYTE>(buffer.begin(), buffer.begin() + size), Build(kAboutBoxVista));
  EXPECT_EQ(vector<BYTE>(buffer.begin() + size, buffer.end()), vector<BYTE>(8, 0xCC));
}

TEST(DialogTemplate, GivenFacesAndPointSizes) {
  MESSAGEFONT message = SystemMessageFont();
  struct CASE {
    const wchar_t* face;
    WORD pointSize;
    const wchar_t* wantFace;
    WORD wantPoints, wantWeight;
    BYTE wantCharSet;
  } cases[] = {
      {L"Arial", 0, L"Arial", 0, 0, 0},
      {L"Arial", 11, L"Arial", 11, 0, 0},
      {L"Wingdings", 10, L"Wingdings", 10, 0, SYMBOL_CHARSET},
      {nullptr, 12, message.font.lfFaceName, 12, static_cast<WORD>(message.font.lfWeight), message.font.lfCharSet},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.face ? c.face : L"(message font)") << " " << c.pointSize);
    DIALOGDESC desc = kTextDialog;
    desc.face = c.face;
    desc.pointSize = c.pointSize;
    READTEMPLATE t = ReadBack(desc);
    EXPECT_EQ(t.face, wstring(c.wantFace));
    EXPECT_EQ(t.pointSize, c.wantPoints);
    EXPECT_EQ(t.weight, c.wantWeight);
    EXPECT_EQ(t.italic, 0);
    EXPECT_EQ(t.charSet, c.wantCharSet);
  }
}

TEST(DialogTemplate, NamedClassesPopupsAndNoFont) {
  // Class names of both parities, a pop-up item and no DS_SETFONT.
  const DIALOGITEMDESC items[] = {
      {L"Edit", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 7, 1, 2, 3, 4},
      {L"Tip", WS_POPUP, 0, 8, -1, -2, 30, 40},
      {kDialogClassStatic, WS_CHILD, 0, 9, 0, 0, 5, 5},
  };
  // The face is null, which elsewhere means the message font; without DS_SETFONT in the style no
  // font may be written all the same.
  const DIALOGDESC desc = {nullptr, WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, 3, 0, 10, 20, 100, 50, items};
  size_t size = 0;
  READTEMPLATE t = ReadBack(desc, &size);
  EXPECT_FALSE(t.hasFont);
  EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_TOOLWINDOW));
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.firstItem, 32u) << "without a font the items start after the header";
  ASSERT_EQ(t.items.size(), 3u);
  EXPECT_FALSE(t.items[0].ordinal);
  EXPECT_EQ(t.items[0].className, L"Edit");
  // The description gives ES_AUTOHSCROLL alone; WS_CHILD and WS_VISIBLE are added in building.
  EXPECT_EQ(t.items[0].style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL));
  EXPECT_EQ(t.items[0].exStyle, static_cast<DWORD>(WS_EX_CLIENTEDGE));
  EXPECT_EQ(t.items[1].className, L"Tip");
  EXPECT_EQ(t.items[1].style, static_cast<DWORD>(WS_POPUP | WS_VISIBLE)) << "a pop-up item gets no WS_CHILD";
  EXPECT_EQ(t.items[1].x, -1);
  EXPECT_EQ(t.items[2].style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
  for (const READITEM& item : t.items) EXPECT_EQ(item.offset % 4, 0u);
  // 24 bytes of fields, the class name, padding to DWORD, then the two empty words.
  EXPECT_EQ(t.items[1].offset - t.items[0].offset, 24u + 10u + 2u + 4u);
  // "Tip" and its zero take 8 bytes, and 24 + 8 + 4 = 36 needs no padding. "Edit" takes 10, and
  // its 38 bytes are filled up to 40.
  EXPECT_EQ(t.items[2].offset - t.items[1].offset, 24u + 8u + 4u);
  // The last item has an ordinal class: 32 + 40 + 36 + 32 = 140 bytes in all.
  EXPECT_EQ(size, t.items[2].offset + 32u);
}

TEST(DialogTemplate, AllocatedTemplatesAreTheBuiltOnes) {
  LPCDLGTEMPLATEA made = AllocDialogTemplate(&kAboutBoxClassic);
  ASSERT_NE(made, nullptr);
  vector<BYTE> built = Build(kAboutBoxClassic);
  EXPECT_EQ(memcmp(made, built.data(), built.size()), 0);
  // The template is the caller's to release, with the allocator's Free; the cast removes the const
  // of the returned pointer type.
  Free(const_cast<DLGTEMPLATE*>(made));
}

}  // namespace
