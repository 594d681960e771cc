/*
 * Attaches the system's auto-complete object to the login fields with a list that is always empty,
 * then disables it. The list is a reference-counted COM object whose calls report the end at once.
 * One extra reference to the auto-complete object travels with a window subclass on the field,
 * which uses it and gives it back when the field is destroyed.
 */
#include "launch/auto_complete.h"

#include <commctrl.h>
#include <shldisp.h>
#include <shlguid.h>

#include "launch/login_form.h"

namespace {

constexpr UINT_PTR kReleaseSubclass = 1;

// A disabled auto-complete object may skip its own clean-up when its field goes away
// (Wine does), leaving it and its list behind: it is enabled again just before, and
// the reference kept for that is given back after.
LRESULT CALLBACK ReleaseOnDestroy(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                  DWORD_PTR data) {
  if (message != WM_DESTROY) return DefSubclassProc(field, message, wParam, lParam);
  IAutoComplete* autoComplete = reinterpret_cast<IAutoComplete*>(data);
  // The subclass has to be gone before its window is; the message can still be passed on
  // afterwards.
  RemoveWindowSubclass(field, ReleaseOnDestroy, id);
  autoComplete->Enable(TRUE);
  // Hands WM_DESTROY to the remaining handlers while the object is enabled and still held, so its
  // clean-up can run.
  LRESULT result = DefSubclassProc(field, message, wParam, lParam);
  autoComplete->Release();
  return result;
}

}  // namespace

CAutoCompleteList* CAutoCompleteList::Create() { return new CAutoCompleteList(); }

STDMETHODIMP CAutoCompleteList::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumString)) {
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
  // The count is kept in a local, because the object may no longer exist at the return.
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP CAutoCompleteList::Next(ULONG count, LPOLESTR*, ULONG* fetched) {
  // Zero fetched with S_FALSE tells the caller that the enumeration has ended, however many
  // strings it asked for.
  if (fetched) {
    *fetched = 0;
    return S_FALSE;
  }
  // Without a fetched count the caller may only ask for one string.
  return count <= 1 ? S_FALSE : E_INVALIDARG;
}

// The list has no position, so there is nothing to move or rewind, and Clone can simply make a new
// list.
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
  HRESULT hr = CoCreateInstance(CLSID_AutoComplete, nullptr, CLSCTX_INPROC_SERVER, IID_IAutoComplete,
                                reinterpret_cast<void**>(&autoComplete));
  if (FAILED(hr)) return hr;
  CAutoCompleteList* list = CAutoCompleteList::Create();
  if (!list) {
    autoComplete->Release();
    return E_OUTOFMEMORY;
  }
  IEnumString* strings = nullptr;
  hr = list->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(&strings));
  if (SUCCEEDED(hr)) {
    hr = autoComplete->Init(field, strings, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
      autoComplete->Enable(FALSE);
      // This reference belongs to the subclass, which gets the bare pointer as its data. It is
      // taken before the subclass is installed and given back at once if that fails, since
      // ReleaseOnDestroy would then never run.
      autoComplete->AddRef();
      if (!SetWindowSubclass(field, ReleaseOnDestroy, kReleaseSubclass, reinterpret_cast<DWORD_PTR>(autoComplete)))
        autoComplete->Release();
    }
    strings->Release();
  }
  // Gives back the reference from Create; the one from QueryInterface went just above. From here
  // the list lives only by references the auto-complete object holds.
  list->Release();
  autoComplete->Release();
  return hr;
}

void AttachLoginAutoComplete(HWND window) {
  if (!GetDlgItem(window, IDC_USERNAME)) return;
  AttachEmptyAutoComplete(window, IDC_USERNAME);
  AttachEmptyAutoComplete(window, IDC_PASSWORD);
}
