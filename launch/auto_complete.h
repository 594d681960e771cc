#pragma once
// An empty auto-complete list on the login fields: the system's auto-complete object is
// attached with a list that never proposes anything, and disabled.
#include <windows.h>
#include <objidl.h>

#include "support/allocator.h"

// A string enumerator that never yields a string.
class CAutoCompleteList final : public IEnumString, public CMemAllocator {
 public:
  // A new list with a reference count of 1, or null when memory runs out.
  static CAutoCompleteList* Create();

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG count, LPOLESTR* strings, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumString** out) override;

 private:
  CAutoCompleteList() = default;
  ~CAutoCompleteList() = default;
  LONG references_ = 1;
};

// Attaches the system's auto-complete object with an empty list to the control and
// disables it; the field keeps its own references. COM must be initialised.
HRESULT AttachEmptyAutoComplete(HWND window, int controlId);
// Both login fields, only when the user-name field exists.
void AttachLoginAutoComplete(HWND window);
