#include "launch/auto_complete.h"

#include <commctrl.h>
#include <shldisp.h>

#include "launch/login_form.h"

namespace {

const CLSID kClsidAutoComplete = {0x00BB2763, 0x6A77, 0x11D0, {0xA5, 0x35, 0x00, 0xC0, 0x4F, 0xD7, 0xD0, 0x62}};
const IID kIidAutoComplete = {0x00BB2762, 0x6A77, 0x11D0, {0xA5, 0x35, 0x00, 0xC0, 0x4F, 0xD7, 0xD0, 0x62}};
const IID kIidEnumString = {0x00000101, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr UINT_PTR kReleaseSubclass = 1;

// A disabled auto-complete object may skip its own clean-up when its field goes away
// (Wine does), leaving it and its list behind: it is enabled again just before, and
// the reference kept for that is given back after.
LRESULT CALLBACK ReleaseOnDestroy(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                  DWORD_PTR data) {
  if (message != WM_DESTROY) return DefSubclassProc(field, message, wParam, lParam);
  IAutoComplete* autoComplete = reinterpret_cast<IAutoComplete*>(data);
  RemoveWindowSubclass(field, ReleaseOnDestroy, id);
  autoComplete->Enable(TRUE);
  LRESULT result = DefSubclassProc(field, message, wParam, lParam);
  autoComplete->Release();
  return result;
}

}  // namespace

CAutoCompleteList* CAutoCompleteList::Create() { return new CAutoCompleteList(); }

STDMETHODIMP CAutoCompleteList::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (IsEqualIID(iid, kIidUnknown) || IsEqualIID(iid, kIidEnumString)) {
    AddRef();
    *out = static_cast<IEnumString*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CAutoCompleteList::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

STDMETHODIMP_(ULONG) CAutoCompleteList::Release() {
  LONG count = InterlockedDecrement(&references_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP CAutoCompleteList::Next(ULONG count, LPOLESTR*, ULONG* fetched) {
  if (fetched) {
    *fetched = 0;
    return S_FALSE;
  }
  // Without a fetched count the caller may only ask for one string.
  return count <= 1 ? S_FALSE : E_INVALIDARG;
}

STDMETHODIMP CAutoCompleteList::Skip(ULONG) { return S_OK; }
STDMETHODIMP CAutoCompleteList::Reset() { return S_OK; }

STDMETHODIMP CAutoCompleteList::Clone(IEnumString** out) {
  if (!out) return E_INVALIDARG;
  *out = Create();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT AttachEmptyAutoComplete(HWND window, int controlId) {
  HWND field = GetDlgItem(window, controlId);
  if (!field) return E_INVALIDARG;
  IAutoComplete* autoComplete = nullptr;
  HRESULT hr = CoCreateInstance(kClsidAutoComplete, nullptr, CLSCTX_INPROC_SERVER, kIidAutoComplete,
                                reinterpret_cast<void**>(&autoComplete));
  if (FAILED(hr)) return hr;
  CAutoCompleteList* list = CAutoCompleteList::Create();
  if (!list) {
    autoComplete->Release();
    return E_OUTOFMEMORY;
  }
  IEnumString* strings = nullptr;
  hr = list->QueryInterface(kIidEnumString, reinterpret_cast<void**>(&strings));
  if (SUCCEEDED(hr)) {
    hr = autoComplete->Init(field, strings, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
      autoComplete->Enable(FALSE);
      autoComplete->AddRef();
      if (!SetWindowSubclass(field, ReleaseOnDestroy, kReleaseSubclass, reinterpret_cast<DWORD_PTR>(autoComplete)))
        autoComplete->Release();
    }
    strings->Release();
  }
  list->Release();
  autoComplete->Release();
  return hr;
}

void AttachLoginAutoComplete(HWND window) {
  if (!GetDlgItem(window, IDC_USERNAME)) return;
  AttachEmptyAutoComplete(window, IDC_USERNAME);
  AttachEmptyAutoComplete(window, IDC_PASSWORD);
}
