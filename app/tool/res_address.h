#pragma once
// Addresses of the launcher's own resources, as browser panes and pages write them:
// "res://<file>/<name>" for a page (type 23, HTML) and "res://<file>/<type>/<name>"
// for a resource of another type ("res://mygame.exe/PNG/LOGO"), where <file> is the
// launcher's file name. A page's relative address ("style.css", "PNG/LOGO") resolves
// against the page's own res: address, so it reaches the same file's resources.
#include <string>
#include <vector>

struct RESADDRESS {
  std::string file;  // as written after "res://" (a relative address: empty)
  std::string type;  // in capitals; empty for type 23, the pages
  std::string name;  // in capitals
};

// "res://FILE/PATH", with PATH as ParseResPath reads it. The scheme is compared as
// given (a pane's "Url" is recognised only in small letters). False for other text.
bool ParseResAddress(const std::string& url, RESADDRESS* out);
// "NAME", "TYPE/NAME" or "#23/NAME" (also "23/NAME"), percent escapes decoded, without
// a query ("?...") or fragment ("#..."). False when it names no single resource.
bool ParseResPath(const std::string& path, RESADDRESS* out);
// Whether a res: address's FILE is the launcher's file name (letter case aside; a
// path before it counts as the file's folder).
bool NamesLauncher(const RESADDRESS& address, const std::string& launcher);

// Every address in a page's text (HTML, CSS, script, SVG) that can reach a resource of
// the launcher: relative addresses, and res: addresses naming launcher (any letter
// case, as the browser reads a page). Web addresses, other files' resources and
// addresses with folders are left out. The text is split into the pieces a reference
// can be (between quotes, brackets, blanks, "=", ","...), so a name that the page
// merely mentions counts as well: a page placed too many is harmless, one missing is
// not.
std::vector<RESADDRESS> PageReferences(const std::string& text, const std::string& launcher);
