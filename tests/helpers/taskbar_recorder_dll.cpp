// A taskbar list for tests of the real launcher, as an in-process COM server. While a
// test has the system's class treated as this one (see taskbar_record.h), a launcher
// it starts makes this one instead. It answers like the
// system's object and appends each progress call as a line to the file named by the
// environment variable TOVANEL_TASKBAR_RECORD; without it nothing is written.
#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "tests/helpers/recording_taskbar.h"

namespace {

class CFileRecordingTaskbar : public CRecordingTaskbar {
 protected:
  void Record(const std::string& call) override {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("TOVANEL_TASKBAR_RECORD", path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string line = call + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  }
};

// One list per process, alive until the process ends.
CFileRecordingTaskbar g_taskbar;

class CTaskbarFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return g_taskbar.QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

CTaskbarFactory g_factory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE RecorderGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The recorder's own class, or the system's when COM passes that one on.
  static const CLSID kRecorder = {0x7A1C3E52, 0x9B4D, 0x4F0E, {0x8C, 0x21, 0x5D, 0x6E, 0x7F, 0x80, 0x9A, 0xB1}};
  if (clsid != kRecorder && clsid != CLSID_TaskbarList) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

// The server stays loaded: its one list lives as long as the process.
extern "C" HRESULT STDAPICALLTYPE RecorderCanUnloadNow() { return S_FALSE; }
