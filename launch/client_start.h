#pragma once
// The start of the game client from a start button: patching must have finished, the
// login form is checked and saved, the parameters composed and the client started.
#include <windows.h>
#include <stdint.h>

#include "launch/client_launch.h"

class CWorkerMgr;

// What the launcher window supplies to a start.
struct CLIENTSTARTCONTEXT {
  HWND window;                     // owner of the messages, parent of controls 101-103
  CWorkerMgr* worker;              // the patch worker manager, or null when none was made
  uint32_t finishedSections;       // SectionComplete and SectionPassed events received
  uint32_t sectionCount;           // patcher sections queued (0 when none was)
  PFNWAITFORCLIENT waitForClient;  // null: WaitForClient
};

// Runs on the window thread with the button-action guard held. clientFile is relative
// to the launcher's folder; extraArguments (null for none) go last. Refuses with 1042
// while the worker is busy and with 1049 (1045 in developer mode) when not every
// section finished, unless "PolicyNoCheckPatchRotten". Unless "PolicyNoCredentials",
// checks the user name and password lengths (1007 to 1010), saves the login, asks for
// consent to "MiscInfo" and makes the secret (1018 to 1020). True when the client was
// started; unless closeAfterStart it has ended by then.
bool StartClient(const CLIENTSTARTCONTEXT& context, bool closeAfterStart, const char* clientFile,
                 const char* extraArguments);
