#pragma once
// What follows a program's own name on its command line (the name is quoted or ends at
// the first blank), as the probe programs that tests start report it.

inline const char* CommandLineParameters(const char* line) {
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}
