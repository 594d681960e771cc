/*
 * Fetches the system's adapter list and copies out one hardware address. IP Helper is loaded at
 * run time, its list goes into an allocated buffer, and the address is copied while that buffer
 * still lives. Each early return leaves the zero bytes written at the start.
 */
#include "launch/adapter_mac.h"

#include <windows.h>
#include <iphlpapi.h>
#include <string.h>

#include "support/allocator.h"
#include "support/system.h"

namespace {

typedef DWORD(WINAPI* PFNGETADAPTERSINFO)(PIP_ADAPTER_INFO adapters, PULONG size);

// Owns a library loaded for this call.
class CLibrary {
 public:
  explicit CLibrary(const char* name) { LoadSystemLibrary(name, &module_); }
  ~CLibrary() {
    if (module_) FreeLibrary(module_);
  }
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;
  // Null both when the library did not load and when it lacks the function, so the caller needs
  // one check.
  FARPROC Find(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

 private:
  HMODULE module_ = nullptr;
};

bool HasGateway(const IP_ADAPTER_INFO* adapter) {
  const char* gateway = adapter->GatewayList.IpAddress.String;
  return gateway[0] && strcmp(gateway, "0.0.0.0") != 0;
}

// The adapter carrying the default route is the one a player connects through.
const IP_ADAPTER_INFO* PrimaryAdapter(const IP_ADAPTER_INFO* list) {
  const IP_ADAPTER_INFO* first = nullptr;
  for (const IP_ADAPTER_INFO* a = list; a; a = a->Next) {
    if (a->AddressLength != MAC_ADDRESS_SIZE) continue;
    // A later adapter with a gateway wins over an earlier one without; first is used only when the
    // whole list has none.
    if (HasGateway(a)) return a;
    if (!first) first = a;
  }
  return first;
}

}  // namespace

void GetPrimaryAdapterMac(uint8_t mac[MAC_ADDRESS_SIZE]) {
  memset(mac, 0, MAC_ADDRESS_SIZE);
  CLibrary iphlpapi("iphlpapi.dll");
  PFNGETADAPTERSINFO getAdaptersInfo =
      reinterpret_cast<PFNGETADAPTERSINFO>(reinterpret_cast<void*>(iphlpapi.Find("GetAdaptersInfo")));
  if (!getAdaptersInfo) return;
  ULONG size = 0;
  CAllocPtr buffer;
  // Without a buffer the call only reports the size needed, and ERROR_BUFFER_OVERFLOW starts the
  // loop.
  DWORD result = getAdaptersInfo(nullptr, &size);
  // The list may grow between the calls; a few rounds are enough.
  for (int round = 0; result == ERROR_BUFFER_OVERFLOW && round < 8; ++round) {
    buffer.reset(Allocate(size));
    if (!buffer) return;
    result = getAdaptersInfo(buffer.as<IP_ADAPTER_INFO>(), &size);
  }
  // Also reached when the last round still overflowed. Success without a buffer means there is no
  // list to read.
  if (result != ERROR_SUCCESS || !buffer) return;
  const IP_ADAPTER_INFO* primary = PrimaryAdapter(buffer.as<IP_ADAPTER_INFO>());
  if (primary) memcpy(mac, primary->Address, MAC_ADDRESS_SIZE);
}
