/*
 * Redirects the system's taskbar class to the recorder DLL through the registry and reads back the
 * file which that DLL writes. The constructor registers the DLL, then the redirection, then sets
 * the environment variable that names the file; a launcher inherits that variable, so it must be
 * started after construction. Take returns what was added since its last call, and the destructor
 * undoes the setup.
 */
#include "tests/helpers/taskbar_record.h"

#include "tests/helpers/test_env.h"

namespace {

// The system's taskbar list is treated as the recorder while the record lives. COM
// reads classes from the machine's part of the registry under Wine.
constexpr char kTaskbarListKey[] = "Software\\Classes\\CLSID\\{56FDF344-FD6D-11D0-958A-006097C9A090}";
constexpr char kRecorderClass[] = "{7A1C3E52-9B4D-4F0E-8C21-5D6E7F809AB1}";
// Must hold the same class id as kRecorderClass, and the DLL's class object check must know it
// too.
constexpr char kRecorderKey[] = "Software\\Classes\\CLSID\\{7A1C3E52-9B4D-4F0E-8C21-5D6E7F809AB1}";
constexpr char kRecordVariable[] = "TOVANEL_TASKBAR_RECORD";

// A null name sets the key's default value. The size counts the terminator, as REG_SZ needs:
// "Apartment" is stored as 10 bytes.
bool SetValue(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

CTaskbarRecord::CTaskbarRecord(const std::string& folder) : file_(folder + "\\taskbar-record.txt") {
  // The recorder appends, so lines left from an earlier run would otherwise show up in the first
  // Take.
  DeleteFileA(file_.c_str());
  HKEY key = nullptr;
  std::string serverKey = std::string(kRecorderKey) + "\\InprocServer32";
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, serverKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  bool server = SetValue(key, nullptr, BinaryPath("tests\\taskbar_recorder.dll")) &&
                SetValue(key, "ThreadingModel", "Apartment");
  RegCloseKey(key);
  std::string treatAsKey = std::string(kTaskbarListKey) + "\\TreatAs";
  // The redirection is written only once the server's values are in place, so that it does not
  // lead to a class that cannot be loaded.
  if (!server || RegCreateKeyExA(HKEY_LOCAL_MACHINE, treatAsKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                 &key, nullptr) != ERROR_SUCCESS)
    return;
  registered_ = SetValue(key, nullptr, kRecorderClass);
  RegCloseKey(key);
  SetEnvironmentVariableA(kRecordVariable, file_.c_str());
}

CTaskbarRecord::~CTaskbarRecord() {
  SetEnvironmentVariableA(kRecordVariable, nullptr);
  // The redirection goes before the class it points to. RegDeleteKeyA suffices for a key without
  // subkeys; the recorder's key has one and needs RegDeleteTreeA.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kTaskbarListKey) + "\\TreatAs").c_str());
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRecorderKey);
  DeleteFileA(file_.c_str());
}

std::string CTaskbarRecord::Take() {
  std::string bytes;
  if (!ReadWholeFile(file_, &bytes) || bytes.size() <= taken_) return std::string();
  std::string text;
  // With "state 2\nvalue 3/10\n" the lines start at 0 and 8 and taken_ becomes 19, where the next
  // Take starts.
  for (size_t at = taken_; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    text += (text.empty() ? "" : ", ") + bytes.substr(at, end - at);
    at = end + 1;
  }
  taken_ = bytes.size();
  return text;
}

void CTaskbarRecord::AnnounceButton(HWND launcher) {
  // SendMessageA returns only after the window has handled the message, so the launcher knows of
  // its button by then.
  SendMessageA(launcher, RegisterWindowMessageA("TaskbarButtonCreated"), 0, 0);
}
