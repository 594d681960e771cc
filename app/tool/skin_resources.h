#pragma once
// The rule that turns the files of an operator's skin folder into the resources the
// launcher looks up. A file is placed only where a lookup of the launcher (or a page
// it shows) will find it; anything else is refused, so that a misspelt or stray file
// is caught when the launcher is made, not noticed missing in the players' windows.
//
//   NAME.png   "PNG" NAME: the skin images BGSKIN, CHECKSAVE, PROGRESSBG,
//              PROGRESSLEFT, PROGRESSCENTER, PROGRESSRIGHT; a button's image (the
//              button's name without its "#" part); or an image a page of the folder
//              addresses as "PNG/NAME" (res://<launcher>/PNG/NAME)
//   NAME.cur   cursor NAME (group and images): DEFAULT, EDIT, BUTTON
//   NAME.wav   "WAVE" NAME: HOVER, CLICK
//   NAME.ttf   "TTF" NAME (also .otf): at most two fonts, as the launcher installs two
//   NAME.txt   "LICENSE" NAME: the license of the font NAME.ttf beside it, carried
//              with the font (the launcher does not read it)
//   pages      .html .htm .css .js .gif .jpg .jpeg .svg: type 23 (HTML) under the
//              whole file name, served to res:// addresses; placed when a browser
//              pane's "Url" or another page of the folder names the file
//   the clip   the file named as "MediaBackground": "MEDIA" under that name
//
// Names compare without letter case and are stored in capitals, as the system looks
// them up. Hidden and system files (a file manager's thumbnails and settings) are
// passed over; folders are refused.
#include <string>
#include <vector>

#include "app/tool/icon_file.h"
#include "app/tool/module_resources.h"

// What the configuration makes the launcher look up.
struct SKINLOOKUPS {
  std::vector<std::string> buttonImages;  // button names without their "#" part
  std::vector<std::string> browserUrls;   // every browser pane's "Url"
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

// Reads every file of folder, in name order, and decides the resource each becomes.
// Each file that cannot be placed is reported on standard error with the reason;
// then the result is false.
bool ReadSkinFolder(const char* folder, const SKINLOOKUPS& lookups, std::vector<SKINFILE>* files);
