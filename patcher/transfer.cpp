#include "patcher/transfer.h"

#include <stdio.h>
#include <string.h>

#include "support/allocator.h"

const char kTransferHeaders[] = "Accept: */*\r\nAccept-Encoding: identity\r\n";

namespace {

// Where the User-Agent sends people who want to know what this client is.
const char kInfoAddress[] = "https://tovanel.example/patch-client";

// Open flags that need WinINet 4.71 or later.
constexpr uint32_t kFlagsNeedingNewWinInet = 0x000303F0;

struct WINDOWSVERSION {
  bool known;
  bool nt;
  DWORD major;
  DWORD minor;
  DWORD build;
};

const WINDOWSVERSION& GetWindowsVersion() {
  static WINDOWSVERSION version;
  if (version.known) return version;
  OSVERSIONINFOEXA extended = {};
  extended.dwOSVersionInfoSize = sizeof(extended);
  OSVERSIONINFOA basic = {};
  basic.dwOSVersionInfoSize = sizeof(basic);
  const OSVERSIONINFOA* info = nullptr;
  if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended)))
    info = reinterpret_cast<const OSVERSIONINFOA*>(&extended);
  else if (GetVersionExA(&basic))
    info = &basic;
  if (info) {
    version.nt = info->dwPlatformId == VER_PLATFORM_WIN32_NT;
    version.major = info->dwMajorVersion & 0xFFFF;
    version.minor = info->dwMinorVersion & 0xFFFF;
    version.build = version.nt ? info->dwBuildNumber : (info->dwBuildNumber & 0xFFFF);
  }
  version.known = true;
  return version;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  size_t length = strlen(prefix);
  return strlen(text) >= length && _strnicmp(text, prefix, length) == 0;
}

bool Continue(TRANSFERINFO* info, HINTERNET request, TransferEvent event, uint32_t done,
              uint32_t total, const void* data, uint32_t length) {
  if (!info->callback) return true;
  return info->callback(request, event, done, total, data, length, info->context) != 0;
}

uint32_t EffectiveOpenFlags(uint32_t flags) {
  INTERNET_VERSION_INFO version = {};
  DWORD size = sizeof(version);
  bool known = InternetQueryOptionA(nullptr, INTERNET_OPTION_VERSION, &version, &size) &&
               size == sizeof(version);
  if (!known || version.dwMajorVersion < 4 ||
      (version.dwMajorVersion == 4 && version.dwMinorVersion < 71))
    flags &= ~kFlagsNeedingNewWinInet;
  return flags;
}

// A request for an https: URL must have ended at an https: URL.
bool KeptItsScheme(HINTERNET request, const char* url) {
  if (!StartsWithNoCase(url, "https:")) return true;
  char small[1024];
  DWORD size = sizeof(small);
  if (InternetQueryOptionA(request, INTERNET_OPTION_URL, small, &size)) {
    small[sizeof(small) - 1] = 0;
    return StartsWithNoCase(small, "https:");
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  CAllocPtr large(Allocate(size + 1));
  if (!large || !InternetQueryOptionA(request, INTERNET_OPTION_URL, large.get(), &size))
    return false;
  large.as<char>()[size] = 0;
  return StartsWithNoCase(large.as<char>(), "https:");
}

// The response's status and length; false with info->result set.
bool CheckResponse(HINTERNET request, TRANSFERINFO* info, uint32_t* length) {
  DWORD type = 0;
  DWORD size = sizeof(type);
  if (!InternetQueryOptionA(request, INTERNET_OPTION_HANDLE_TYPE, &type, &size) ||
      type != INTERNET_HANDLE_TYPE_HTTP_REQUEST)
    return false;
  DWORD status = 0;
  size = sizeof(status);
  DWORD index = 0;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                      &index) ||
      status >= 400) {
    info->httpStatus = status;
    info->result = TRANSFER_E_STATUS;
    return false;
  }
  DWORD contentLength = 0;
  size = sizeof(contentLength);
  index = 0;
  *length = 0;
  if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &contentLength,
                     &size, &index)) {
    *length = contentLength;
  } else if (info->flags & TRANSFER_ALLOW_NO_LENGTH) {
    info->state |= TRANSFER_STATE_LENGTH_UNKNOWN;
  } else {
    info->httpStatus = status;
    info->result = TRANSFER_E_LENGTH;
    return false;
  }
  info->httpStatus = status;
  return true;
}

// Reads the body until no data is available; false with info->result set.
bool ReadBody(HINTERNET request, TRANSFERINFO* info, uint32_t length, uint32_t* received) {
  *received = 0;
  for (;;) {
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
      info->result = TRANSFER_E_READ;
      return false;
    }
    if (available == 0) return true;
    while (available) {
      DWORD wanted = available < info->bufferSize ? available : info->bufferSize;
      DWORD read = 0;
      if (!InternetReadFile(request, info->buffer, wanted, &read)) {
        info->result = TRANSFER_E_READ;
        return false;
      }
      if (read == 0) return true;
      if (read > UINT32_MAX - *received) {  // beyond what 32-bit sizes can describe
        info->result = TRANSFER_E_INCOMPLETE;
        return false;
      }
      if (!Continue(info, request, TransferEvent::Data, *received + read, length, info->buffer,
                    read)) {
        info->result = TRANSFER_E_ABORTED;
        return false;
      }
      *received += read;
      available = read < available ? available - read : 0;
    }
  }
}

bool TransferOpened(HINTERNET request, const char* url, TRANSFERINFO* info) {
  if (!KeptItsScheme(request, url)) {
    info->result = TRANSFER_E_OPENURL;
    return false;
  }
  if (!Continue(info, request, TransferEvent::Opened, 0, 0, nullptr, 0)) {
    info->result = TRANSFER_E_ABORTED;
    return false;
  }
  uint32_t length = 0;
  if (!CheckResponse(request, info, &length)) return false;
  bool unknown = (info->state & TRANSFER_STATE_LENGTH_UNKNOWN) != 0;
  if (unknown && !Continue(info, request, TransferEvent::LengthUnknown, 0, 0, nullptr, 0)) {
    info->result = TRANSFER_E_ABORTED;
    return false;
  }
  if (!Continue(info, request, TransferEvent::Length, 0, length, nullptr, 0)) {
    info->result = TRANSFER_E_ABORTED;
    return false;
  }
  uint32_t received = 0;
  bool read = ReadBody(request, info, length, &received);
  if (!unknown && received != length) {
    if (info->result == TRANSFER_E_NORESULT) info->result = TRANSFER_E_INCOMPLETE;
    return false;
  }
  if (!read) return false;
  if (!Continue(info, request, TransferEvent::Done, received, length, nullptr, 0)) {
    info->result = TRANSFER_E_ABORTED;
    return false;
  }
  info->result = TRANSFER_OK;
  return true;
}

}  // namespace

bool IsRunningUnderWine() {
  static int underWine = -1;
  if (underWine >= 0) return underWine != 0;
  underWine = 0;
  HMODULE ntdll = LoadLibraryA("ntdll.dll");
  if (ntdll) {
    if (GetProcAddress(ntdll, "wine_get_version")) underWine = 1;
    FreeLibrary(ntdll);
  }
  return underWine != 0;
}

void BuildUserAgent(char* buffer, size_t size) {
  if (!size) return;
  const WINDOWSVERSION& version = GetWindowsVersion();
  int written = _snprintf(buffer, size,
                          "Tovanel/2.19.0.492 (Windows%s %u.%u build %u; X64%s; PatchClient; +%s)"
                          " loriat/1.10 qorlib/%u.%u",
                          version.nt ? " NT" : "", static_cast<unsigned>(version.major),
                          static_cast<unsigned>(version.minor),
                          static_cast<unsigned>(version.build),
                          IsRunningUnderWine() ? "; WINE" : "", kInfoAddress, 3u, 2u);
  if (written < 0 || static_cast<size_t>(written) >= size) buffer[size - 1] = 0;
}

HINTERNET OpenInternetSession() {
  char agent[256];
  BuildUserAgent(agent, sizeof(agent));
  return InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
}

bool ComposeUrl(char* buffer, size_t size, const char* protocol, const char* host,
                const char* path, const char* file) {
  if (!size) return false;
  buffer[0] = 0;
  size_t limit = size - 1 < kMaxUrlLength ? size - 1 : kMaxUrlLength;
  int written = _snprintf(buffer, size, "%s://%s%s%s", protocol, host, path, file);
  if (written < 0 || static_cast<size_t>(written) > limit) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool TransferUrl(HINTERNET session, const char* url, const char* headers, TRANSFERINFO* info) {
  info->result = TRANSFER_E_NORESULT;
  info->state = 0;
  info->httpStatus = 0;
  if (!Continue(info, nullptr, TransferEvent::Begin, 0, 0, nullptr, 0)) {
    info->result = TRANSFER_E_ABORTED;
    return false;
  }
  uint32_t flags = EffectiveOpenFlags(info->openFlags);
  DWORD headersLength = headers ? static_cast<DWORD>(strlen(headers)) : 0;
  HINTERNET request = InternetOpenUrlA(session, url, headers, headersLength, flags,
                                       reinterpret_cast<DWORD_PTR>(info->context));
  if (!request) {
    info->result = TRANSFER_E_OPENURL;
    return false;
  }
  bool ok = TransferOpened(request, url, info);
  DWORD error = GetLastError();
  InternetCloseHandle(request);
  SetLastError(error);
  return ok;
}
