#include "tests/helpers/accessible_reader.h"

#include <oleacc.h>

#include "tests/helpers/wide_text.h"

namespace {

// Defined here: the value of the import library is not the interface's.
const IID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// COM for the reading thread, as long as one read lasts.
class CComUse {
 public:
  CComUse() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~CComUse() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  CComUse(const CComUse&) = delete;
  CComUse& operator=(const CComUse&) = delete;

 private:
  HRESULT hr_;
};

}  // namespace

ACCESSIBLESEEN ReadAccessible(HWND window) {
  CComUse com;
  ACCESSIBLESEEN seen;
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), kIidAccessible,
                                        reinterpret_cast<void**>(&object))) ||
      !object)
    return seen;
  seen.found = true;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  if (SUCCEEDED(object->get_accName(self, &text))) seen.name = Utf8(text);
  SysFreeString(text);
  VARIANT answer;
  VariantInit(&answer);
  if (SUCCEEDED(object->get_accRole(self, &answer)) && answer.vt == VT_I4) seen.role = answer.lVal;
  VariantClear(&answer);
  if (SUCCEEDED(object->get_accState(self, &answer)) && answer.vt == VT_I4) seen.state = answer.lVal;
  VariantClear(&answer);
  text = nullptr;
  if (object->get_accValue(self, &text) == S_OK && text) {
    seen.hasValue = true;
    seen.value = Utf8(text);
  }
  SysFreeString(text);
  object->Release();
  return seen;
}
