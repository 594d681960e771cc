// Functions bound at first call, with fallbacks for systems that lack them.
#include "support/system.h"

namespace {

// A null module or an absent export gives the fallback, so the result can be called without a null
// check. T must match the export's real signature, because the cast cannot verify it.
template <class T>
T Bind(HMODULE module, const char* name, T fallback) {
  FARPROC found = module ? GetProcAddress(module, name) : nullptr;
  return found ? reinterpret_cast<T>(reinterpret_cast<void*>(found)) : fallback;
}

// kernel32 is loaded in every Win32 process, so looking up its handle is enough and takes no
// reference.
HMODULE Kernel32() { return GetModuleHandleA("kernel32.dll"); }

// Media Foundation libraries stay loaded for the life of the process once bound.
HMODULE SystemModule(const char* name) {
  HMODULE module = GetModuleHandleA(name);
  // A failed load is not reported here: a module that stays null makes Bind choose the fallback.
  if (!module) LoadSystemLibrary(name, &module);
  return module;
}

// Starting value of g_pfnSetFilePointerEx. The first call overwrites that pointer with the export
// or the fallback and then forwards its own arguments, so later calls through the pointer bypass
// this function. A missing export is therefore not looked up again. The other Bind functions below
// work the same way.
BOOL WINAPI BindSetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
  g_pfnSetFilePointerEx = Bind(Kernel32(), "SetFilePointerEx", &SetFilePointerExMissing);
  return g_pfnSetFilePointerEx(file, distance, position, method);
}

BOOL WINAPI BindGlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  g_pfnGlobalMemoryStatusEx = Bind(Kernel32(), "GlobalMemoryStatusEx", &GlobalMemoryStatusExMissing);
  return g_pfnGlobalMemoryStatusEx(status);
}

// Reports the failure both as the last error and as the HRESULT.
HRESULT NotImplemented() {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return E_NOTIMPL;
}
// Each fallback needs the parameter list and WINAPI convention of its export: on 32-bit x86 the
// callee pops the arguments, so a mismatch would unbalance the stack. The creating ones leave the
// output pointer untouched, so callers must check the HRESULT before using it.
HRESULT WINAPI MissingStartup(ULONG, DWORD) { return NotImplemented(); }
HRESULT WINAPI MissingShutdown() { return NotImplemented(); }
HRESULT WINAPI MissingCreate1(void**) { return NotImplemented(); }
HRESULT WINAPI MissingCreate2(void*, void**) { return NotImplemented(); }
HRESULT WINAPI MissingCreateNode(int, void**) { return NotImplemented(); }
HRESULT WINAPI MissingCreateVideo(HWND, void**) { return NotImplemented(); }

HRESULT WINAPI BindMFStartup(ULONG version, DWORD flags) {
  g_pfnMFStartup = Bind(SystemModule("mfplat.dll"), "MFStartup", &MissingStartup);
  return g_pfnMFStartup(version, flags);
}
HRESULT WINAPI BindMFShutdown() {
  g_pfnMFShutdown = Bind(SystemModule("mfplat.dll"), "MFShutdown", &MissingShutdown);
  return g_pfnMFShutdown();
}
HRESULT WINAPI BindMFCreateMediaSession(void* attributes, void** out) {
  g_pfnMFCreateMediaSession = Bind(SystemModule("mf.dll"), "MFCreateMediaSession", &MissingCreate2);
  return g_pfnMFCreateMediaSession(attributes, out);
}
HRESULT WINAPI BindMFCreateSourceResolver(void** out) {
  g_pfnMFCreateSourceResolver = Bind(SystemModule("mf.dll"), "MFCreateSourceResolver", &MissingCreate1);
  return g_pfnMFCreateSourceResolver(out);
}
HRESULT WINAPI BindMFCreateTopology(void** out) {
  g_pfnMFCreateTopology = Bind(SystemModule("mf.dll"), "MFCreateTopology", &MissingCreate1);
  return g_pfnMFCreateTopology(out);
}
HRESULT WINAPI BindMFCreateTopologyNode(int type, void** out) {
  g_pfnMFCreateTopologyNode = Bind(SystemModule("mf.dll"), "MFCreateTopologyNode", &MissingCreateNode);
  return g_pfnMFCreateTopologyNode(type, out);
}
HRESULT WINAPI BindMFCreateAudioRendererActivate(void** out) {
  g_pfnMFCreateAudioRendererActivate = Bind(SystemModule("mf.dll"), "MFCreateAudioRendererActivate", &MissingCreate1);
  return g_pfnMFCreateAudioRendererActivate(out);
}
HRESULT WINAPI BindMFCreateVideoRendererActivate(HWND window, void** out) {
  g_pfnMFCreateVideoRendererActivate = Bind(SystemModule("mf.dll"), "MFCreateVideoRendererActivate", &MissingCreateVideo);
  return g_pfnMFCreateVideoRendererActivate(window, out);
}

}  // namespace

// Fails without moving the file pointer or writing the new position.
BOOL WINAPI SetFilePointerExMissing(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

// Fills the newer structure from GlobalMemoryStatus, widening its SIZE_T fields to 64 bits. Unlike
// the real function, it does not look at status->dwLength.
BOOL WINAPI GlobalMemoryStatusExMissing(LPMEMORYSTATUSEX status) {
  MEMORYSTATUS old = {};
  old.dwLength = sizeof(old);
  GlobalMemoryStatus(&old);
  status->dwMemoryLoad = old.dwMemoryLoad;
  status->ullTotalPhys = old.dwTotalPhys;
  status->ullAvailPhys = old.dwAvailPhys;
  status->ullTotalPageFile = old.dwTotalPageFile;
  status->ullAvailPageFile = old.dwAvailPageFile;
  status->ullTotalVirtual = old.dwTotalVirtual;
  status->ullAvailVirtual = old.dwAvailVirtual;
  // The older structure has no counterpart to this field.
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

// Each pointer starts at its Bind function. These are constant initialisers, so calls from static
// constructors in other files already work.
PFNSETFILEPOINTEREX g_pfnSetFilePointerEx = BindSetFilePointerEx;
PFNGLOBALMEMORYSTATUSEX g_pfnGlobalMemoryStatusEx = BindGlobalMemoryStatusEx;
PFNMFSTARTUP g_pfnMFStartup = BindMFStartup;
PFNMFSHUTDOWN g_pfnMFShutdown = BindMFShutdown;
PFNMFCREATE2 g_pfnMFCreateMediaSession = BindMFCreateMediaSession;
PFNMFCREATE1 g_pfnMFCreateSourceResolver = BindMFCreateSourceResolver;
PFNMFCREATE1 g_pfnMFCreateTopology = BindMFCreateTopology;
PFNMFCREATENODE g_pfnMFCreateTopologyNode = BindMFCreateTopologyNode;
PFNMFCREATE1 g_pfnMFCreateAudioRendererActivate = BindMFCreateAudioRendererActivate;
PFNMFCREATEVIDEOACTIVATE g_pfnMFCreateVideoRendererActivate = BindMFCreateVideoRendererActivate;
