#pragma once
// The tool's standard output and error, buffered for the whole run.
//
// The C runtime leaves a stream unbuffered when it is a character device (a console, a
// terminal or /dev/null under Wine, NUL), and its formatted output then goes out one
// byte per system call: a listing of half a million entries would take most of an
// hour. CToolOutput gives both streams a buffer for as long as it lives, so every
// command writes a terminal as fast as a file, and keeps them timely: a flusher
// empties them at least every tenth of a second (progress lines appear while a command
// works), and the destructor flushes what is left. Commands write with the C runtime
// as before (printf, fputs, fflush); nothing else changes for them.
class CToolOutput {
 public:
  CToolOutput();
  ~CToolOutput();
  CToolOutput(const CToolOutput&) = delete;
  CToolOutput& operator=(const CToolOutput&) = delete;

 private:
  void* stop_ = nullptr;     // event: the flusher ends
  void* flusher_ = nullptr;  // thread handle
};

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Lines for a command that prints many of them (a listing): gathered into large
// pieces, each written with one call to the stream's file, past the C runtime (its
// printf still writes every line with a call of its own to a character device, and
// its text mode handles every byte again). Lines end in CR LF, as the runtime's do.
class CToolLines {
 public:
  // Flushes out first, so that the lines follow what it holds.
  explicit CToolLines(FILE* out);
  ~CToolLines() { Flush(); }
  CToolLines(const CToolLines&) = delete;
  CToolLines& operator=(const CToolLines&) = delete;

  CToolLines& Text(const char* text);
  CToolLines& Char(char c);
  CToolLines& Unsigned(uint64_t value);
  // Two upper-case hexadecimal digits.
  CToolLines& Hex2(uint8_t value);
  // Ends the line; the piece is written when it is nearly full.
  void End();
  void Flush();

 private:
  void Room(size_t bytes);

  void* file_;  // the stream's HANDLE
  size_t used_ = 0;
  char buffer_[64 * 1024];
};
