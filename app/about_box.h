#pragma once
// The About box: the product, its version, years and company, a notice text and a
// button that opens the homepage. One box at a time.
#include <windows.h>

#include "app/dialog_template.h"

struct ABOUTINFO {
  HWND owner;
  WORD firstYear;
  WORD lastYear;
  const char* title;     // the box's caption
  const char* product;
  const char* version;
  const char* company;
  const char* notice;    // lines broken with "\r\n"
  const char* homepage;  // null: no homepage button
};

// Layouts for systems before Windows Vista and for Vista and later.
extern const DIALOGDESC kAboutBoxClassic;
extern const DIALOGDESC kAboutBoxVista;

// Control IDs of the About box.
enum {
  IDC_ABOUT_HEADER = 100,
  IDC_ABOUT_ICON = 101,
  IDC_ABOUT_PRODUCT = 102,
  IDC_ABOUT_COPYRIGHT = 103,
  IDC_ABOUT_NOTICE = 104,
  IDC_ABOUT_HOMEPAGE = 105,
};

// Shows the box modally over info->owner and returns 0 when it closes; returns 0 at
// once while another About box is open.
int ShowAboutBox(const ABOUTINFO* info);
