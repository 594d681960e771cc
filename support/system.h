#pragma once
// Late-bound system functions, system-folder libraries, memory figures, the 64-bit
// file-pointer move, restart, shell open on a thread, formatted writes, debug trace.
#include <windows.h>
#include <shellapi.h>
#include <stdint.h>
#include <stdarg.h>

// Late-bound pointers: they start at a binder that looks the function up on first
// call and stores either its address or a fallback that fails with
// ERROR_CALL_NOT_IMPLEMENTED. Tests may store the fallback to force older paths.
typedef BOOL(WINAPI* PFNSETFILEPOINTEREX)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);
typedef BOOL(WINAPI* PFNGLOBALMEMORYSTATUSEX)(LPMEMORYSTATUSEX);
extern PFNSETFILEPOINTEREX g_pfnSetFilePointerEx;
extern PFNGLOBALMEMORYSTATUSEX g_pfnGlobalMemoryStatusEx;
BOOL WINAPI SetFilePointerExMissing(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);
BOOL WINAPI GlobalMemoryStatusExMissing(LPMEMORYSTATUSEX);

// Media Foundation entry points, bound from "mfplat.dll" and "mf.dll"; E_NOTIMPL when
// missing. Interface pointers are passed untyped to keep media headers out of here.
typedef HRESULT(WINAPI* PFNMFSTARTUP)(ULONG version, DWORD flags);
typedef HRESULT(WINAPI* PFNMFSHUTDOWN)();
typedef HRESULT(WINAPI* PFNMFCREATE1)(void** out);
typedef HRESULT(WINAPI* PFNMFCREATE2)(void* in, void** out);
typedef HRESULT(WINAPI* PFNMFCREATENODE)(int type, void** out);
typedef HRESULT(WINAPI* PFNMFCREATEVIDEOACTIVATE)(HWND window, void** out);
extern PFNMFSTARTUP g_pfnMFStartup;
extern PFNMFSHUTDOWN g_pfnMFShutdown;
extern PFNMFCREATE2 g_pfnMFCreateMediaSession;       // (attributes, session)
extern PFNMFCREATE1 g_pfnMFCreateSourceResolver;     // (resolver)
extern PFNMFCREATE1 g_pfnMFCreateTopology;           // (topology)
extern PFNMFCREATENODE g_pfnMFCreateTopologyNode;    // (node type, node)
extern PFNMFCREATE1 g_pfnMFCreateAudioRendererActivate;
extern PFNMFCREATEVIDEOACTIVATE g_pfnMFCreateVideoRendererActivate;

// LoadLibraryA on "<system folder>\<name>" only; never the application or current folder.
bool LoadSystemLibrary(const char* name, HMODULE* module);
bool LoadLibraryPlain(const char* name, HMODULE* module);

// record->dwLength must be 64, else ERROR_INVALID_PARAMETER.
bool GetMemoryStatus(MEMORYSTATUSEX* record);
struct MEMFIGURES {
  uint64_t granularity;
  uint64_t addressRange;
  uint64_t physicalAtLeastGranule;   // min(available physical, G)
  uint64_t physical;                 // min(available physical, address range)
  uint64_t physicalHalf;
  uint64_t virtualAtLeastGranule;    // min(available virtual, G)
  uint64_t virtualMemory;            // min(available virtual, address range)
  uint64_t virtualHalf;
};
bool GetMemoryFigures(MEMFIGURES* out);

bool MoveFilePointer(HANDLE file, int64_t distance, int64_t* position, DWORD method);
bool ReserveMemory(void* address, size_t size, DWORD allocationType, DWORD protection,
                   void** out);
// Starts the launcher again with its own command line; closes both handles when
// info is null.
bool RestartSelf(PROCESS_INFORMATION* info);
// ShellExecuteExA on a thread of its own with a private copy of the record.
bool ShellOpenAsync(const SHELLEXECUTEINFOA* info);
// Waits up to timeoutMs for shell-open threads still running (their copies are
// allocations); true when none is left.
bool WaitForShellOpens(DWORD timeoutMs);
// Formats into 4,096 bytes and writes the text with one WriteFile.
bool WriteFormatted(HANDLE file, const char* format, ...);
bool WriteFormattedV(HANDLE file, const char* format, va_list args);
// OutputDebugStringA of the formatted text when it is 1 to 4,095 bytes long.
void DebugTrace(const char* format, ...);
