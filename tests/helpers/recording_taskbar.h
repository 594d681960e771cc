/*
 * Stands in for the shell's taskbar object in code that takes an ITaskbarList3. The two progress
 * methods turn their arguments into text, pass it to the virtual Record and return the chosen
 * answer, while the other taskbar methods just return S_OK. Record here appends to a list that
 * Take joins and empties; a subclass can override it to send the text elsewhere, and then Take
 * finds nothing.
 */
#pragma once
// A taskbar list that records the progress calls it gets ("state N" and "value D/T",
// TBPFLAG values as numbers) and answers them with a chosen result; everything else
// succeeds. It never frees itself: its owner keeps it alive.
#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <vector>

class CRecordingTaskbar : public ITaskbarList3 {
 public:
  virtual ~CRecordingTaskbar() = default;

  std::vector<std::string> calls;
  // Returned by the two progress methods only; set a failure code to see how the caller copes. The
  // call is recorded either way.
  HRESULT answer = S_OK;
  // Starts at 1 for the owner. Release only counts down and deletes nothing, even at 0, so a
  // static or stack object works.
  LONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Newer interfaces such as ITaskbarList4 are refused, with *out already null.
    if (iid != IID_IUnknown && iid != IID_ITaskbarList && iid != IID_ITaskbarList2 && iid != IID_ITaskbarList3)
      return E_NOINTERFACE;
    *out = static_cast<ITaskbarList3*>(this);
    // The caller receives a counted reference and has to release it, as COM requires.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG done, ULONGLONG total) override {
    // Done 3 of total 10 is recorded as "value 3/10"; the window is not part of the record.
    Record("value " + std::to_string(done) + "/" + std::to_string(total));
    return answer;
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG state) override {
    // TBPF_NORMAL, for example, is recorded as "state 2".
    Record("state " + std::to_string(static_cast<int>(state)));
    return answer;
  }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }

  // The calls so far, joined with ", "; the record starts again.
  std::string Take() {
    std::string text;
    // The separator is left out while text is empty: "state 2" and "value 3/10" give "state 2,
    // value 3/10", and a second Take right after gives "".
    for (const std::string& c : calls) text += (text.empty() ? "" : ", ") + c;
    calls.clear();
    return text;
  }

 protected:
  virtual void Record(const std::string& call) { calls.push_back(call); }
};
