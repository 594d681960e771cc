#pragma once
// Dialog boxes built at run time from compact descriptions: a DIALOGDESC becomes an
// extended dialog template (DLGTEMPLATEEX with DLGITEMTEMPLATEEX items) in memory.
// Templates carry no texts; every control text is set at WM_INITDIALOG.
#include <windows.h>
#include <stddef.h>

// The style of the launcher's dialog boxes: WS_POPUP, WS_CAPTION, WS_SYSMENU,
// DS_MODALFRAME and DS_SHELLFONT.
constexpr DWORD kDialogBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;

// Predefined control classes in the two-word ordinal form of a template.
extern const WCHAR kDialogClassButton[2];
extern const WCHAR kDialogClassEdit[2];
extern const WCHAR kDialogClassStatic[2];
extern const WCHAR kDialogClassComboBox[2];

struct DIALOGITEMDESC {
  const WCHAR* className;  // a NUL-terminated name, or an ordinal form above
  DWORD style;             // WS_CHILD is added when neither WS_CHILD nor WS_POPUP is set
  DWORD exStyle;
  WORD id;                 // 0xFFFF: none
  short x, y, cx, cy;      // dialog units
};

struct DIALOGDESC {
  const WCHAR* face;  // null: the system's message font
  DWORD style;        // the font block is written only with DS_SETFONT
  DWORD exStyle;
  WORD itemCount;
  WORD pointSize;     // 0: the size that goes with the face
  short x, y, cx, cy;
  const DIALOGITEMDESC* items;
};

// Writes the template into buffer when bufferSize is large enough; *sizeNeeded is
// reported in every case. False when the buffer was too small (or is null).
bool BuildDialogTemplate(const DIALOGDESC* desc, void* buffer, size_t bufferSize, size_t* sizeNeeded);
// A new template from the allocator (the caller frees it with Free), or null.
LPCDLGTEMPLATEA AllocDialogTemplate(const DIALOGDESC* desc);
// A modal dialog of the description: its result, or -1 when no template could be made.
INT_PTR ShowDialogFromDesc(HINSTANCE instance, const DIALOGDESC* desc, HWND owner, DLGPROC procedure,
                           LPARAM parameter);
