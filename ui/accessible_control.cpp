#include "ui/accessible_control.h"

#include <commctrl.h>
#include <oleacc.h>
#include <string.h>

#include "support/allocator.h"
#include "support/charset.h"
#include "support/system.h"
#include "ui/status_line.h"

namespace {

// Defined here: the value some import libraries carry is not the interface's.
const IID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const IID kIidOleWindow = {0x00000114, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidDispatch = {0x00020400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr UINT_PTR kSubclassId = 0x41434331;  // one accessibility subclass per control
constexpr size_t kTextSize = 512;

// oleacc.dll is bound when a screen reader first asks, and stays loaded: objects
// handed out may be in use until the process ends.
typedef HRESULT(WINAPI* PFNCREATESTDACCESSIBLEOBJECT)(HWND, LONG, REFIID, void**);
typedef LRESULT(WINAPI* PFNLRESULTFROMOBJECT)(REFIID, WPARAM, LPUNKNOWN);
struct OLEACC {
  bool bound;
  PFNCREATESTDACCESSIBLEOBJECT createStd;
  PFNLRESULTFROMOBJECT lresultFromObject;
};
OLEACC g_oleacc = {};

const OLEACC& Oleacc() {
  if (g_oleacc.bound) return g_oleacc;
  g_oleacc.bound = true;
  HMODULE module = nullptr;
  if (!LoadSystemLibrary("oleacc.dll", &module)) return g_oleacc;
  g_oleacc.createStd = reinterpret_cast<PFNCREATESTDACCESSIBLEOBJECT>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateStdAccessibleObject")));
  g_oleacc.lresultFromObject =
      reinterpret_cast<PFNLRESULTFROMOBJECT>(reinterpret_cast<void*>(GetProcAddress(module, "LresultFromObject")));
  return g_oleacc;
}

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The control's text without the "&" of a mnemonic ("&&" stands for one "&").
BSTR ControlName(HWND control) {
  char text[kTextSize];
  int length = GetWindowTextA(control, text, sizeof(text));
  if (length < 0) length = 0;
  size_t out = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] == '&' && i + 1 < length) ++i;
    text[out++] = text[i];
  }
  text[out] = '\0';
  return AnsiToBstr(text);
}

// The whole status text: the line itself may show it shortened around "...".
BSTR StatusName(HWND control) {
  const char* full = StatusLineFullText();
  return full && *full ? AnsiToBstr(full) : ControlName(control);
}

BSTR ProgressValue(HWND control) {
  char text[16];
  wsprintfA(text, "%d%%", static_cast<int>(SendMessageA(control, PBM_GETPOS, 0, 0)));
  return AnsiToBstr(text);
}

// What a control's subclass keeps: its kind and, for a field, its label.
struct ACCESSIBLEINFO {
  AccessibleKind kind;
  char name[kTextSize];
};

// The client object of one control: our name, role, state and value over the
// system's standard object, which answers everything else. A screen reader in another
// process decides how long it lives, so it comes from COM's task memory rather than
// the launcher's counted heap: a reader still holding one when the launcher ends is not
// the launcher's leak.
class CAccessibleControl final : public IAccessible, public IOleWindow {
 public:
  static void* operator new(size_t size) noexcept { return CoTaskMemAlloc(size); }
  static void operator delete(void* block) noexcept { CoTaskMemFree(block); }

  CAccessibleControl(HWND control, const ACCESSIBLEINFO& info, IAccessible* standard)
      : control_(control), kind_(info.kind), standard_(standard) {
    CopyMemory(name_, info.name, sizeof(name_));
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == kIidUnknown || iid == kIidDispatch || iid == kIidAccessible) {
      *out = static_cast<IAccessible*>(this);
    } else if (iid == kIidOleWindow) {
      *out = static_cast<IOleWindow*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG count = InterlockedDecrement(&refs_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  // IDispatch: screen readers call the interface itself.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IOleWindow: the control, for WindowFromAccessibleObject.
  STDMETHODIMP GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = control_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IAccessible: ours for the control itself.
  STDMETHODIMP get_accName(VARIANT child, BSTR* name) override;
  STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override;
  STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override;
  STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override;
  STDMETHODIMP accDoDefaultAction(VARIANT child) override;

  // IAccessible: the system's.
  STDMETHODIMP get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
  STDMETHODIMP get_accChildCount(LONG* count) override { return standard_->get_accChildCount(count); }
  STDMETHODIMP get_accChild(VARIANT child, IDispatch** out) override { return standard_->get_accChild(child, out); }
  STDMETHODIMP get_accDescription(VARIANT child, BSTR* text) override {
    return standard_->get_accDescription(child, text);
  }
  STDMETHODIMP get_accHelp(VARIANT child, BSTR* text) override { return standard_->get_accHelp(child, text); }
  STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  STDMETHODIMP get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
    return standard_->get_accKeyboardShortcut(child, text);
  }
  STDMETHODIMP get_accFocus(VARIANT* focus) override { return standard_->get_accFocus(focus); }
  STDMETHODIMP get_accSelection(VARIANT* selection) override { return standard_->get_accSelection(selection); }
  STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* text) override {
    return standard_->get_accDefaultAction(child, text);
  }
  STDMETHODIMP accSelect(LONG flags, VARIANT child) override { return standard_->accSelect(flags, child); }
  STDMETHODIMP accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT child) override {
    return standard_->accLocation(x, y, w, h, child);
  }
  STDMETHODIMP accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  STDMETHODIMP accHitTest(LONG x, LONG y, VARIANT* child) override { return standard_->accHitTest(x, y, child); }
  STDMETHODIMP put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  virtual ~CAccessibleControl() { standard_->Release(); }
  bool IsButton() const { return kind_ == AccessibleKind::PushButton || kind_ == AccessibleKind::CheckBox; }

  BSTR Name() const {
    switch (kind_) {
      case AccessibleKind::StatusLine: return StatusName(control_);
      case AccessibleKind::Field: return AnsiToBstr(name_);
      default: return ControlName(control_);
    }
  }

  volatile LONG refs_ = 1;
  HWND control_;
  AccessibleKind kind_;
  IAccessible* standard_;  // one reference
  char name_[kTextSize];
};

HRESULT Answer(BSTR text, BSTR* out) {
  *out = text;
  return text ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAccessibleControl::get_accName(VARIANT child, BSTR* name) {
  if (!name) return E_POINTER;
  if (!IsSelf(child)) return standard_->get_accName(child, name);
  if (!IsWindow(control_)) return E_FAIL;  // a reader may keep the object longer
  return Answer(Name(), name);
}

STDMETHODIMP CAccessibleControl::get_accValue(VARIANT child, BSTR* value) {
  if (!value) return E_POINTER;
  if (!IsSelf(child) || kind_ != AccessibleKind::ProgressBar) return standard_->get_accValue(child, value);
  if (!IsWindow(control_)) return E_FAIL;
  return Answer(ProgressValue(control_), value);
}

STDMETHODIMP CAccessibleControl::get_accRole(VARIANT child, VARIANT* role) {
  if (!role) return E_POINTER;
  if (!IsSelf(child)) return standard_->get_accRole(child, role);
  VariantInit(role);
  role->vt = VT_I4;
  role->lVal = AccessibleRole(kind_);
  return S_OK;
}

STDMETHODIMP CAccessibleControl::get_accState(VARIANT child, VARIANT* state) {
  if (!state) return E_POINTER;
  if (!IsSelf(child)) return standard_->get_accState(child, state);
  if (!IsWindow(control_)) return E_FAIL;
  VariantInit(state);
  state->vt = VT_I4;
  state->lVal = AccessibleStateOf(control_, kind_);
  return S_OK;
}

STDMETHODIMP CAccessibleControl::accDoDefaultAction(VARIANT child) {
  if (!IsSelf(child) || !IsButton()) return standard_->accDoDefaultAction(child);
  if (!IsWindow(control_) || !IsWindowEnabled(control_)) return E_FAIL;
  // As a click: the launcher runs the button's action on its own thread.
  PostMessageA(control_, BM_CLICK, 0, 0);
  return S_OK;
}

LRESULT AnswerGetObject(HWND control, const ACCESSIBLEINFO& info, WPARAM wParam) {
  const OLEACC& oleacc = Oleacc();
  if (!oleacc.createStd || !oleacc.lresultFromObject) return 0;
  IAccessible* standard = nullptr;
  if (FAILED(oleacc.createStd(control, OBJID_CLIENT, kIidAccessible, reinterpret_cast<void**>(&standard))) ||
      !standard)
    return 0;
  CAccessibleControl* object = new CAccessibleControl(control, info, standard);
  if (!object) {
    standard->Release();
    return 0;
  }
  // The answer holds its own reference until the reader has taken the object.
  LRESULT answer = oleacc.lresultFromObject(kIidAccessible, wParam, static_cast<IAccessible*>(object));
  object->Release();
  return answer > 0 ? answer : 0;
}

// A reader follows changes through these events: the system raises those of focus and
// window texts itself, not those of a skinned control's check or the bar's value.
LRESULT NotifyingChange(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT readMessage, DWORD event) {
  LRESULT before = SendMessageA(control, readMessage, 0, 0);
  LRESULT result = DefSubclassProc(control, message, wParam, lParam);
  if (SendMessageA(control, readMessage, 0, 0) != before)
    NotifyWinEvent(event, control, OBJID_CLIENT, CHILDID_SELF);
  return result;
}

LRESULT CALLBACK AccessibleSubclassProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data) {
  ACCESSIBLEINFO* info = reinterpret_cast<ACCESSIBLEINFO*>(data);
  switch (message) {
    case BM_SETCHECK:
      if (info->kind == AccessibleKind::CheckBox)
        return NotifyingChange(control, message, wParam, lParam, BM_GETCHECK, EVENT_OBJECT_STATECHANGE);
      break;
    case PBM_SETPOS:
      if (info->kind == AccessibleKind::ProgressBar)
        return NotifyingChange(control, message, wParam, lParam, PBM_GETPOS, EVENT_OBJECT_VALUECHANGE);
      break;
    case WM_GETOBJECT:
      // The object id arrives as a 32-bit value.
      if (static_cast<LONG>(static_cast<DWORD>(lParam)) == OBJID_CLIENT) {
        LRESULT answer = AnswerGetObject(control, *info, wParam);
        if (answer) return answer;
      }
      break;
    case WM_DESTROY:
      // Not WM_NCDESTROY: a subclass installed before this one (the edit fields'
      // auto-complete) puts its own procedure back on WM_DESTROY, and this one then
      // never sees a later message.
      RemoveWindowSubclass(control, AccessibleSubclassProc, id);
      Free(info);
      break;
    default:
      break;
  }
  return DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

LONG AccessibleRole(AccessibleKind kind) {
  switch (kind) {
    case AccessibleKind::PushButton: return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleKind::CheckBox: return ROLE_SYSTEM_CHECKBUTTON;
    case AccessibleKind::StatusLine: return ROLE_SYSTEM_STATICTEXT;
    case AccessibleKind::ProgressBar: return ROLE_SYSTEM_PROGRESSBAR;
    case AccessibleKind::Field: return ROLE_SYSTEM_TEXT;
  }
  return ROLE_SYSTEM_CLIENT;
}

namespace {

// What every window says of itself.
LONG WindowState(HWND control) {
  LONG state = 0;
  if (!IsWindowVisible(control)) state |= STATE_SYSTEM_INVISIBLE;
  if (!IsWindowEnabled(control)) state |= STATE_SYSTEM_UNAVAILABLE;
  if (GetWindowLongPtrA(control, GWL_STYLE) & WS_TABSTOP) state |= STATE_SYSTEM_FOCUSABLE;
  if (GetFocus() == control) state |= STATE_SYSTEM_FOCUSED;
  return state;
}

LONG OwnState(HWND control, AccessibleKind kind) {
  switch (kind) {
    case AccessibleKind::PushButton: {
      LONG state = GetDlgCtrlID(control) == IDOK ? STATE_SYSTEM_DEFAULT : 0;
      if (SendMessageA(control, BM_GETSTATE, 0, 0) & BST_PUSHED) state |= STATE_SYSTEM_PRESSED;
      return state;
    }
    case AccessibleKind::CheckBox:
      return SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? STATE_SYSTEM_CHECKED : 0;
    case AccessibleKind::StatusLine:
    case AccessibleKind::ProgressBar:
      return STATE_SYSTEM_READONLY;
    case AccessibleKind::Field:
      return (GetWindowLongPtrA(control, GWL_STYLE) & ES_PASSWORD) ? STATE_SYSTEM_PROTECTED : 0;
  }
  return 0;
}

}  // namespace

LONG AccessibleStateOf(HWND control, AccessibleKind kind) { return WindowState(control) | OwnState(control, kind); }

bool MakeControlAccessible(HWND control, AccessibleKind kind, const char* name) {
  if (!control) return false;
  ACCESSIBLEINFO* info = static_cast<ACCESSIBLEINFO*>(AllocateZeroed(sizeof(ACCESSIBLEINFO)));
  if (!info) return false;
  info->kind = kind;
  if (name) lstrcpynA(info->name, name, sizeof(info->name));
  if (SetWindowSubclass(control, AccessibleSubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(info)))
    return true;
  Free(info);
  return false;
}
