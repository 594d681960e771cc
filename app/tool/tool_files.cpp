#include "app/tool/tool_files.h"

#include <stdio.h>
#include <string.h>

#include <shellapi.h>

#include "support/file_stream.h"
#include "support/stream_bytes.h"

void PrintWindowsError(const char* what, const char* path, DWORD error) {
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof(text), nullptr);
  // System messages end in a line break; it is cut so that the error number stays on the same
  // line.
  for (size_t n = strlen(text); n && (text[n - 1] == '\r' || text[n - 1] == '\n'); --n)
    text[n - 1] = '\0';
  fprintf(stderr, "tovanel-tool: cannot %s %s: %s (error %lu)\n", what, path, text,
          static_cast<unsigned long>(error));
}

bool ReadToolFile(const char* path, CAllocPtr* bytes, size_t* size) {
  CStreamRef stream;
  if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) {
    PrintWindowsError("open", path, GetLastError());
    return false;
  }
  uint64_t length = 0;
  if (!stream->GetSize(&length) || length >= 0x7FFFFFFF) {
    fprintf(stderr, "tovanel-tool: %s: cannot read its size, or it is too large\n", path);
    return false;
  }
  if (!ReadStreamBytes(stream.get(), length, bytes, size)) {
    DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY) {
      fprintf(stderr, "tovanel-tool: out of memory\n");
    } else {
      PrintWindowsError("read", path, error);
    }
    return false;
  }
  return true;
}

const char* BIniResultText(RESULT r) {
  switch (r) {
    case SUP_E_SHORTREAD: return "the file ends early";
    case SUP_E_BADDATA: return "not a BIni document, or its content is damaged";
    case SUP_E_NOTSUPPORTED: return "unsupported version, compression or index width";
    case SUP_E_OUTOFMEMORY: return "out of memory";
    case SUP_E_BUFFERTOOSMALL: return "the compressed body does not match its size";
    case SUP_E_OVERFLOW: return "the document is too large";
    case SUP_E_WRITE: return "the file cannot be written";
    case SUP_E_INVALIDARG: return "invalid argument";
    default: return "failure";
  }
}

namespace {

// Carries the document through the parser's user pointer and brings its result code back.
struct INIJOB {
  CBIniDocument* document;
  RESULT result;
};

bool AddKey(const char* section, const char* key, const char* value, void* user) {
  auto* job = static_cast<INIJOB*>(user);
  job->result = job->document->SetValue(section, key, value);
  return Succeeded(job->result);
}

}  // namespace

RESULT AddIniToDocument(char* text, size_t size, CBIniDocument* document, INIERROR* error) {
  INIJOB job = {document, SUP_OK};
  if (ParseIniText(text, size, AddKey, &job, error)) return SUP_OK;
  // A result that is still a success means the parser itself refused the text, so the fault lies
  // in the INI and not in the document.
  return Failed(job.result) ? job.result : SUP_E_BADDATA;
}

namespace {

std::string ToAnsi(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

std::wstring FromAnsi(const char* text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], length);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

void WideArguments(int argc, char** argv, std::vector<std::wstring>* wide) {
  wide->clear();
  int count = 0;
  LPWSTR* all = CommandLineToArgvW(GetCommandLineW(), &count);
  // A command gets the tail of the program's arguments.
  if (all && count >= argc) {
    for (int i = count - argc; i < count; ++i) wide->push_back(all[i]);
    // The same split as the runtime's (each argument in the ANSI code page is what the
    // runtime gave), or the ANSI arguments stand.
    for (int i = 0; i < argc && wide->size() == static_cast<size_t>(argc); ++i)
      if (ToAnsi((*wide)[static_cast<size_t>(i)]) != argv[i]) wide->clear();
  }
  if (all) LocalFree(all);
  if (wide->size() == static_cast<size_t>(argc)) return;
  wide->clear();
  for (int i = 0; i < argc; ++i) wide->push_back(FromAnsi(argv[i]));
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
  return out;
}

std::string ToolText(const std::wstring& text) {
  DWORD mode = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(out, &mode)) return Utf8(text);
  UINT codePage = GetConsoleOutputCP();
  int length = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return Utf8(text);
  std::string converted(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.c_str(), -1, &converted[0], length, nullptr, nullptr);
  converted.resize(converted.size() - 1);
  return converted;
}
