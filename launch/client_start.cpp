#include "launch/client_start.h"

#include <string.h>

#include "support/message.h"
#include "config/config_keys.h"
#include "launch/adapter_mac.h"
#include "launch/forwarded_args.h"
#include "launch/login_form.h"
#include "launch/login_secret.h"
#include "launch/misc_info.h"
#include "launch/saved_credential.h"
#include "launch/secret_buffer.h"
#include "patcher/worker_mgr.h"
#include "resources/resource_ids.h"
#include "support/allocator.h"
#include "support/path.h"

namespace {

// The zero timeout only polls the worker, so the window thread is not blocked. The busy test comes
// before the policy, which therefore excuses unfinished sections but not a busy worker.
bool PatchingAllows(const CLIENTSTARTCONTEXT& context) {
  HWND window = context.window;
  if (context.worker && context.worker->WaitIdle(0) == WAIT_TIMEOUT) {
    ShowMessage(window, MessageId(IDS_PATCH_WAIT), MB_ICONINFORMATION);
    return false;
  }
  // With nothing queued both counts are 0 and the start is allowed; 3 finished of 4 is refused.
  if (GetPolicyNoCheckPatchRotten() || context.finishedSections == context.sectionCount) return true;
  ShowMessage(window, MessageId(IsDevMode() ? IDS_PATCH_FAILED_DEV : IDS_PATCH_INCOMPLETE), MB_ICONERROR);
  return false;
}

// Reads a login field into its 24-byte buffer; false (with the message) when shorter
// than minimum.
bool ReadLoginField(HWND window, int id, int32_t minimum, UINT emptyMessage, UINT shortMessage,
                    char* field) {
  // Terminated first, so a control that cannot be read counts as an empty field.
  field[0] = '\0';
  GetDlgItemTextA(window, id, field, static_cast<int>(LOGIN_FIELD_SIZE));
  size_t length = strlen(field);
  // A minimum of 0 or less turns the check off and keeps negative numbers out of the cast, where
  // -1 would become a huge length. With a minimum of 4, "abc" gets the short message and "" the
  // empty one, both quoting 4.
  if (minimum <= 0 || length >= static_cast<size_t>(minimum)) return true;
  ShowMessageFormat(window, MB_ICONINFORMATION, MessageId(length == 0 ? emptyMessage : shortMessage),
                    static_cast<unsigned>(minimum));
  return false;
}

// True lets the start go on, so a success passes through here silently. Call it directly after
// MakeLoginSecret: the digest case still needs the thread's last error.
bool ShowSecretFailure(HWND window, LOGINSECRETRESULT result, const char* clientPath) {
  switch (result) {
    case LOGINSECRET_OK:
      return true;
    case LOGINSECRET_NO_PLACEHOLDER:
      ShowMessage(window, MessageId(IDS_SALT_NO_PASSWORD), MB_ICONERROR);
      break;
    case LOGINSECRET_BAD_ESCAPE:
      ShowMessage(window, MessageId(IDS_SALT_BAD_ESCAPE), MB_ICONERROR);
      break;
    case LOGINSECRET_NO_MEMORY:
      ShowMessage(window, MessageId(IDS_OUT_OF_MEMORY), MB_ICONERROR);
      break;
    case LOGINSECRET_NO_DIGEST:
      // The parameters are shown empty because they are composed only after the secret exists.
      ShowClientStartFailed(window, clientPath, "", GetLastError());
      break;
  }
  return false;
}

bool StartWithoutLogin(const CLIENTSTARTCONTEXT& context, bool closeAfterStart, const char* clientPath,
                       const char* extra) {
  char* forwarded = nullptr;
  if (!BuildForwardedArguments(context.window, &forwarded)) return false;
  CAllocPtr forwardedText(forwarded);
  // CLIENTARGUMENTS allows no null member, so a null forwarded text becomes "".
  CLIENTARGUMENTS arguments = {false, forwarded ? forwarded : "", "", "", "", extra};
  return LaunchClient(context.window, closeAfterStart, clientPath, arguments, context.waitForClient);
}

bool StartWithLogin(const CLIENTSTARTCONTEXT& context, bool closeAfterStart, const char* clientPath,
                    const char* extra) {
  HWND window = context.window;
  char userName[LOGIN_FIELD_SIZE];
  if (!ReadLoginField(window, IDC_USERNAME, GetUserNameMin(), IDS_USERNAME_EMPTY, IDS_USERNAME_SHORT, userName))
    return false;
  CSecretBuffer<LOGIN_FIELD_SIZE> password;
  if (!ReadLoginField(window, IDC_PASSWORD, GetPassWordMin(), IDS_PASSWORD_EMPTY, IDS_PASSWORD_SHORT,
                      password.get()))
    return false;
  // The control is cleared only once its text is in password; the rest of the start works with
  // that copy. A later failure leaves the control empty.
  if (GetPolicyNoSessionPassword()) SetDlgItemTextA(window, IDC_PASSWORD, "");
  SaveLogin(window, userName, password.get());

  // Stays empty when no information is configured and then adds nothing to the parameters.
  char information[INFO_PREFIX_SIZE] = "";
  uint32_t miscInfo = GetMiscInfo();
  if (miscInfo != 0) {
    // A refusal ends the start, but the login has been saved by then.
    if (!AskMiscInfoConsent(window)) return false;
    uint8_t mac[MAC_ADDRESS_SIZE] = {};
    if (miscInfo & MISCINFO_MAC) GetPrimaryAdapterMac(mac);
    FormatInformationPrefix(miscInfo, mac, information);
  }

  CSecretBuffer<LOGIN_SECRET_SIZE> secret;
  LOGINSECRETRESULT made = MakeLoginSecret(password.get(), GetHashMD5(), GetHashMD5Salt(), secret.get());
  if (!ShowSecretFailure(window, made, clientPath)) return false;

  char* forwarded = nullptr;
  if (!BuildForwardedArguments(window, &forwarded)) return false;
  CAllocPtr forwardedText(forwarded);
  // Only pointers are stored here, so secret, information and forwardedText must not go out of
  // scope before LaunchClient returns.
  CLIENTARGUMENTS arguments = {true, forwarded ? forwarded : "", information, secret.get(), userName, extra};
  return LaunchClient(window, closeAfterStart, clientPath, arguments, context.waitForClient);
}

}  // namespace

bool StartClient(const CLIENTSTARTCONTEXT& context, bool closeAfterStart, const char* clientFile,
                 const char* extraArguments) {
  if (!PatchingAllows(context)) return false;
  char clientPath[MAX_PATH];
  if (!ModulePath(nullptr, clientPath, sizeof(clientPath), clientFile, nullptr)) {
    // The launcher's folder and the client's name do not fit a path.
    ShowClientStartFailed(context.window, clientFile, "", GetLastError());
    return false;
  }
  const char* extra = extraArguments ? extraArguments : "";
  if (GetPolicyNoCredentials()) return StartWithoutLogin(context, closeAfterStart, clientPath, extra);
  return StartWithLogin(context, closeAfterStart, clientPath, extra);
}
