#pragma once
// Starting the game client through the shell, as an executable whatever its file
// extension, under the launch mutex, and waiting for it.
#include <windows.h>
#include <stddef.h>

// Waits for the started client with the window hidden (WaitForClient by default).
typedef void (*PFNWAITFORCLIENT)(HWND window, HANDLE process);

// The pieces of the client's parameters. Without login: forwarded and extra only
// ("%s%s"); with login "%s-t:%s%s %s %s" of forwarded, information prefix, secret,
// user name and extra. None of them is null.
struct CLIENTARGUMENTS {
  bool login;
  const char* forwarded;
  const char* information;
  const char* secret;
  const char* userName;
  const char* extra;
};
constexpr size_t CLIENT_PARAMETERS_SIZE = 1024;

// Formats the parameters into parameters (CLIENT_PARAMETERS_SIZE bytes); false when
// they do not fit. With masked the secret is replaced by one asterisk per character.
bool FormatClientParameters(const CLIENTARGUMENTS& arguments, bool masked, char* parameters);

// True for "\\server\..." and "\\?\UNC\...", not for other "\\?\" paths.
bool IsNetworkPath(const char* path);
// The file class of executables: the default value of HKEY_CLASSES_ROOT\.exe, or
// "exefile" when it cannot be read.
void GetExecutableClass(char* buffer, size_t size);

// Starts clientPath with the parameters. "LaunchMutex" (when not empty) exists from
// before the start until the client ended, or with closeAfterStart until the start
// returned. Unless closeAfterStart, wait (null: WaitForClient) runs while the client
// does. A failed start shows 1011 with the masked parameters; a start the user
// cancelled shows nothing. True when a client process was started.
bool LaunchClient(HWND window, bool closeAfterStart, const char* clientPath,
                  const CLIENTARGUMENTS& arguments, PFNWAITFORCLIENT wait);

// Message 1011 for clientPath, the parameters as shown and the system's text of error.
void ShowClientStartFailed(HWND window, const char* clientPath, const char* shownParameters,
                           DWORD error);
