/*
 * Turns a dialog description into an extended template in memory and runs it as a modal dialog.
 * ShowDialogFromDesc has AllocDialogTemplate make the block, which calls BuildDialogTemplate once
 * to learn the size and once to fill it. Both calls go through the same write functions and
 * CTemplateWriter, so a field added there is counted and stored alike. The field order and dword
 * alignment are fixed by the Windows format.
 */
#include "app/dialog_template.h"

#include <string.h>
#include <wchar.h>

#include "support/allocator.h"
#include "ui/message_font.h"

const WCHAR kDialogClassButton[2] = {0xFFFF, 0x0080};
const WCHAR kDialogClassEdit[2] = {0xFFFF, 0x0081};
const WCHAR kDialogClassStatic[2] = {0xFFFF, 0x0082};
const WCHAR kDialogClassComboBox[2] = {0xFFFF, 0x0085};

namespace {

const WCHAR kFallbackFace[] = L"MS Shell Dlg";
constexpr WORD kFallbackPointSize = 8;

// The font block of a template, resolved once for both passes.
struct TEMPLATEFONT {
  WORD pointSize;
  WORD weight;
  BYTE italic;
  BYTE charSet;
  WCHAR face[LF_FACESIZE];
};

int ScreenPixelsPerInch() {
  HDC screen = GetDC(nullptr);
  if (!screen) return 96;
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// Cuts a name to 31 characters, so the terminator always fits.
void CopyFace(WCHAR* destination, const WCHAR* face) {
  size_t length = wcslen(face);
  if (length > LF_FACESIZE - 1) length = LF_FACESIZE - 1;
  memcpy(destination, face, length * sizeof(WCHAR));
  destination[length] = L'\0';
}

void ResolveFont(const DIALOGDESC* desc, TEMPLATEFONT* font) {
  memset(font, 0, sizeof(*font));
  if (desc->face) {
    CopyFace(font->face, desc->face);
    // A symbol font needs its own character set; other given faces keep the 0 from the memset.
    if (lstrcmpiW(font->face, L"Wingdings") == 0) font->charSet = SYMBOL_CHARSET;
  } else {
    LOGFONTW message;
    if (GetMessageFontW(&message)) {
      message.lfFaceName[LF_FACESIZE - 1] = L'\0';
      CopyFace(font->face, message.lfFaceName);
      font->weight = static_cast<WORD>(message.lfWeight);
      font->italic = message.lfItalic;
      font->charSet = message.lfCharSet;
      // A negative lfHeight is the character height in pixels: -12 at 96 pixels per inch gives 12
      // * 72 / 96 = 9 points.
      font->pointSize = static_cast<WORD>(MulDiv(-message.lfHeight, 72, ScreenPixelsPerInch()));
    } else {
      CopyFace(font->face, kFallbackFace);
      font->pointSize = kFallbackPointSize;
    }
  }
  if (desc->pointSize) font->pointSize = desc->pointSize;
}

bool IsOrdinal(const WCHAR* className) { return className[0] == 0xFFFF; }

// Counts every byte and stores those that fit; without a buffer it only measures.
class CTemplateWriter {
 public:
  CTemplateWriter(void* buffer, size_t capacity) : base_(static_cast<BYTE*>(buffer)), capacity_(buffer ? capacity : 0) {}
  size_t Size() const { return size_; }

  void Bytes(const void* data, size_t count) {
    // Compares by subtraction so the sum cannot wrap. With capacity 10 and 8 bytes counted, 4 more
    // are not stored, yet the count still rises to 12.
    if (base_ && count <= capacity_ && size_ <= capacity_ - count) memcpy(base_ + size_, data, count);
    size_ += count;
  }
  void Byte(BYTE value) { Bytes(&value, sizeof(value)); }
  void Word(WORD value) { Bytes(&value, sizeof(value)); }
  void Dword(DWORD value) { Bytes(&value, sizeof(value)); }
  void Short(short value) { Bytes(&value, sizeof(value)); }
  void Text(const WCHAR* text) { Bytes(text, (wcslen(text) + 1) * sizeof(WCHAR)); }
  void Align4() {
    while (size_ % 4) Byte(0);
  }

 private:
  BYTE* base_;
  size_t capacity_;
  size_t size_ = 0;
};

void WriteHeader(CTemplateWriter* out, const DIALOGDESC* desc) {
  out->Word(1);       // dlgVer
  out->Word(0xFFFF);  // signature of the extended form
  out->Dword(0);      // help ID
  out->Dword(desc->exStyle);
  out->Dword(desc->style | WS_VISIBLE);
  out->Word(desc->itemCount);
  out->Short(desc->x);
  out->Short(desc->y);
  out->Short(desc->cx);
  out->Short(desc->cy);
  out->Word(0);  // no menu
  out->Word(0);  // the default dialog class
  out->Word(0);  // no title
}

void WriteFont(CTemplateWriter* out, const TEMPLATEFONT& font) {
  out->Word(font.pointSize);
  out->Word(font.weight);
  out->Byte(font.italic);
  out->Byte(font.charSet);
  out->Text(font.face);
}

void WriteItem(CTemplateWriter* out, const DIALOGITEMDESC& item) {
  DWORD style = item.style | WS_VISIBLE;
  // WS_VISIBLE is forced on above, so an item that should start hidden has to be hidden at
  // WM_INITDIALOG.
  if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CHILD;
  out->Dword(0);  // help ID
  out->Dword(item.exStyle);
  out->Dword(style);
  out->Short(item.x);
  out->Short(item.y);
  out->Short(item.cx);
  out->Short(item.cy);
  // The ID field is 32 bits wide in the extended form, so 0xFFFF is stored as 0x0000FFFF and not
  // as -1.
  out->Dword(item.id);
  if (IsOrdinal(item.className)) {
    out->Bytes(item.className, 2 * sizeof(WCHAR));
  } else {
    out->Text(item.className);
  }
  // The two words that follow add 4 bytes, so the item also ends on a dword boundary, where the
  // next one must start.
  out->Align4();
  out->Word(0);  // no title
  out->Word(0);  // no creation data
}

void WriteTemplate(CTemplateWriter* out, const DIALOGDESC* desc, const TEMPLATEFONT* font) {
  WriteHeader(out, desc);
  if (font) WriteFont(out, *font);
  // The header takes 32 bytes. A font block for "Arial" adds 6 + 12 and ends at 50, so two zero
  // bytes bring the first item to 52.
  out->Align4();
  for (WORD i = 0; i < desc->itemCount; ++i) WriteItem(out, desc->items[i]);
}

}  // namespace

// Resolves the font once for both passes, so the measured and the written size cannot differ
// through a changed system font.
bool BuildDialogTemplate(const DIALOGDESC* desc, void* buffer, size_t bufferSize, size_t* sizeNeeded) {
  bool withFont = (desc->style & DS_SETFONT) != 0;
  TEMPLATEFONT font;
  if (withFont) ResolveFont(desc, &font);
  CTemplateWriter measure(nullptr, 0);
  WriteTemplate(&measure, desc, withFont ? &font : nullptr);
  *sizeNeeded = measure.Size();
  if (!buffer || measure.Size() > bufferSize) return false;
  CTemplateWriter out(buffer, bufferSize);
  WriteTemplate(&out, desc, withFont ? &font : nullptr);
  return true;
}

LPCDLGTEMPLATEA AllocDialogTemplate(const DIALOGDESC* desc) {
  size_t size = 0;
  // Returns false by design, having no buffer; only the size matters here.
  BuildDialogTemplate(desc, nullptr, 0, &size);
  void* block = Allocate(size);
  if (!block) return nullptr;
  size_t written = 0;
  if (!BuildDialogTemplate(desc, block, size, &written)) {
    Free(block);
    return nullptr;
  }
  return static_cast<LPCDLGTEMPLATEA>(block);
}

INT_PTR ShowDialogFromDesc(HINSTANCE instance, const DIALOGDESC* desc, HWND owner, DLGPROC procedure,
                           LPARAM parameter) {
  LPCDLGTEMPLATEA dialogTemplate = AllocDialogTemplate(desc);
  if (!dialogTemplate) return -1;
  INT_PTR result = DialogBoxIndirectParamA(instance, dialogTemplate, owner, procedure, parameter);
  // The call above returns only after the dialog has closed, so the template can go.
  Free(const_cast<DLGTEMPLATE*>(dialogTemplate));
  return result;
}
