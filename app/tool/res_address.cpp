#include "app/tool/res_address.h"

#include <string.h>

namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// A reference's own letters: everything but what surrounds addresses in HTML, CSS and
// scripts.
bool IsReferenceChar(char c) {
  if (static_cast<unsigned char>(c) <= ' ') return false;
  return !strchr("\"'`()<>[]{},;=|\\^*+!$", c);
}

// "scheme:" before any "/", as a browser reads an address; empty when there is none.
std::string SchemeOf(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::string();
  for (size_t i = 0; i < colon; ++i) {
    char c = text[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return std::string();
  }
  return text.substr(0, colon);
}

}  // namespace

bool ParseResPath(const std::string& path, RESADDRESS* out) {
  std::string rest = path;
  std::string type;
  // "#23/NAME": a numbered type, not a fragment.
  if (rest.size() > 1 && rest[0] == '#') {
    size_t slash = rest.find('/');
    if (slash == std::string::npos) return false;
    type = rest.substr(1, slash - 1);
    rest = rest.substr(slash + 1);
  }
  size_t end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  rest = PercentDecoded(rest);
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    if (!type.empty()) return false;
    type = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
    if (type.empty() || rest.find('/') != std::string::npos) return false;
  }
  if (rest.empty()) return false;
  out->type = type == "23" ? std::string() : Upper(type);
  out->name = Upper(rest);
  return true;
}

bool ParseResAddress(const std::string& url, RESADDRESS* out) {
  if (url.compare(0, 6, "res://") != 0) return false;
  size_t slash = url.find('/', 6);
  if (slash == std::string::npos || slash == 6) return false;
  if (!ParseResPath(url.substr(slash + 1), out)) return false;
  out->file = PercentDecoded(url.substr(6, slash - 6));
  return true;
}

bool NamesLauncher(const RESADDRESS& address, const std::string& launcher) {
  size_t folder = address.file.find_last_of("\\");
  std::string file = folder == std::string::npos ? address.file : address.file.substr(folder + 1);
  return Upper(file) == Upper(launcher);
}

std::vector<RESADDRESS> PageReferences(const std::string& text, const std::string& launcher) {
  std::vector<RESADDRESS> found;
  for (size_t i = 0; i < text.size();) {
    if (!IsReferenceChar(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsReferenceChar(text[end])) ++end;
    std::string piece = text.substr(i, end - i);
    i = end;
    RESADDRESS address;
    std::string scheme = SchemeOf(piece);
    if (!scheme.empty()) {
      if (Upper(scheme) != "RES") continue;
      std::string url = "res" + piece.substr(scheme.size());
      if (ParseResAddress(url, &address) && NamesLauncher(address, launcher)) found.push_back(address);
      continue;
    }
    if (piece.compare(0, 2, "//") == 0) continue;  // another host
    while (piece.compare(0, 2, "./") == 0) piece.erase(0, 2);
    if (!piece.empty() && piece[0] == '/') piece.erase(0, 1);
    if (piece.empty() || piece[0] == '#' || piece[0] == '?') continue;
    if (ParseResPath(piece, &address)) found.push_back(address);
  }
  return found;
}
