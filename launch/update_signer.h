#pragma once
// The Authenticode rule for launcher updates: a signed launcher accepts only an
// update that verifies and is signed by the same subject as itself. An unsigned
// launcher accepts unsigned updates (the image check still applies).
#include <windows.h>
#include "support/result.h"

// True when the running executable's headers carry a certificate table.
bool IsRunningImageSigned();

// runningPath: the running launcher's file; updatePath: the update file, open as
// updateFile (read access) while it is checked. SUP_OK when the launcher is
// unsigned, or when WinVerifyTrust accepts the update and both signers' subjects
// are equal. Otherwise negative: the WinVerifyTrust result (for example
// TRUST_E_NOSIGNATURE, TRUST_E_BAD_DIGEST), TRUST_E_SUBJECT_NOT_TRUSTED for another
// signer, TRUST_E_NOSIGNATURE when the launcher's own signer cannot be read.
[[nodiscard]] RESULT CheckUpdateSigner(const char* runningPath, const char* updatePath,
                                       HANDLE updateFile);
