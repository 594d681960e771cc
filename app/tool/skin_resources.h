#pragma once
// The rule that turns the files of an operator's skin folder into the resources the
// launcher looks up. A file is placed only where a lookup of the launcher (or a page
// it shows) will find it; anything else is refused, so that a misspelt or stray file
// is caught when the launcher is made, not noticed missing in the players' windows.
//
//   NAME.png   "PNG" NAME: the skin images BGSKIN, CHECKSAVE, PROGRESSBG,
//              PROGRESSLEFT, PROGRESSCENTER, PROGRESSRIGHT; a button's image (the
//              button's name without its "#" part); or an image a page addresses as
//              "PNG/NAME" (res://<launcher>/PNG/NAME). An image a page addresses by its
//              file name ("logo.png") is a page as well (below)
//   NAME.cur   cursor NAME (group and images): DEFAULT, EDIT, BUTTON
//   NAME.wav   "WAVE" NAME: HOVER, CLICK
//   NAME.ttf   "TTF" NAME (also .otf): at most two fonts, as the launcher installs two
//   NAME.txt   "LICENSE" NAME: the license of the font NAME.ttf beside it, carried
//              with the font (the launcher does not read it)
//   pages      .html .htm .css .js .gif .jpg .jpeg .svg .png: type 23 (HTML) under
//              the whole file name, served to res:// addresses; placed when a pane
//              reaches it: a browser pane's "Url" is res://<launcher>/FILE, or a page
//              placed so refers to it (by its file name, or by its res: address);
//              a pane whose "Url" is a string-table entry ("#ID") may show any page
//   the clip   the file named as "MediaBackground": "MEDIA" under that name
//
// The browser panes are checked against the folder as well: a "Url" that addresses
// the resources of another file than the launcher's, or a page the folder lacks, is
// refused, and so is one whose scheme the launcher would not recognise (it knows
// "http:", "https:" and "res:" in small letters only, and reads other text as a file
// of the game folder).
//
// Names compare without letter case and are stored in capitals, as the system looks
// them up. Hidden and system files (a file manager's thumbnails and settings) are
// passed over; folders are refused.
#include <string>
#include <vector>

#include "app/tool/icon_file.h"
#include "app/tool/module_resources.h"

struct BROWSERPANE {
  std::string section;  // "Loriat.Browsers.NEWS"
  std::string url;      // "Url" as written ("#ID" stays unresolved)
};

// What the configuration makes the launcher look up.
struct SKINLOOKUPS {
  std::string config;                     // the configuration's file, for the report
  std::string launcher;                   // the launcher's file name (OUT's)
  std::vector<std::string> buttonImages;  // button names without their "#" part
  std::vector<BROWSERPANE> panes;         // every browser pane
  std::string mediaBackground;            // "MediaBackground"
};

enum class SkinKind { Image, Cursor, Sound, Font, FontLicense, Page, Media };

struct SKINFILE {
  std::string file;  // its name in the folder
  SkinKind kind = SkinKind::Image;
  RESID type;
  RESID name;
  std::string bytes;
  ICONFILE cursor;   // the parsed file, for SkinKind::Cursor
};

// Reads every file of folder (null: no skin folder), in name order, and decides the
// resources each becomes (a PNG can be an image and a page at once). Each file that
// cannot be placed and each pane the result could not show is reported on standard
// error with the reason; then the result is false.
bool ReadSkinFolder(const char* folder, const SKINLOOKUPS& lookups, std::vector<SKINFILE>* files);
