#pragma once
// What the tool's commands share around files: whole-file reads and Windows errors
// reported in the tool's words, and an operator's INI text put into a BIni document.
#include <windows.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "config/bini_document.h"
#include "config/ini_text.h"
#include "support/allocator.h"

// "tovanel-tool: cannot <what> <path>: <system text> (error N)" on standard error.
void PrintWindowsError(const char* what, const char* path, DWORD error);

// The whole file, followed by a NUL byte that *size does not count. False, with the
// reason printed, when it cannot be read or is 2 GiB or larger.
bool ReadToolFile(const char* path, CAllocPtr* bytes, size_t* size);

// What a BIni document's result code means, in the tool's words.
const char* BIniResultText(RESULT r);

// Parses INI text as ParseIniText does (size bytes, changed in place, followed by one
// more writable byte) and sets every key in document, in file order. SUP_OK;
// SUP_E_BADDATA for text that is not INI, with *error telling where; the document's
// own failure otherwise.
RESULT AddIniToDocument(char* text, size_t size, CBIniDocument* document, INIERROR* error);

// The command's arguments (argc, argv as main passed them on, the command word first)
// as the system holds them, in UTF-16: text beyond the ANSI code page arrives exactly.
// Where the command line cannot be split alike, the ANSI arguments converted.
void WideArguments(int argc, char** argv, std::vector<std::wstring>* wide);
// UTF-16 as UTF-8, for the tool's output.
std::string Utf8(const std::wstring& text);
// Text for standard output: in the console's code page when it is a console, else
// UTF-8 (a pipe or a file).
std::string ToolText(const std::wstring& text);
