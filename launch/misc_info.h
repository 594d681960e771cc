#pragma once
// Extra information sent with the login ("MiscInfo"), after the player's consent.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

constexpr uint32_t MISCINFO_MAC = 0x01;  // the primary adapter's hardware address
constexpr size_t INFO_PREFIX_SIZE = 32;

// Agreed at once when "MiscInfo" equals "_MiscInfoLastAgreed"; otherwise asks with a
// yes/no box (default no) and remembers a yes in the user file.
bool AskMiscInfoConsent(HWND window);
// The text before the secret: empty for 0, else "key=", preceded with bit 0 by
// "mac=" with the six bytes in upper-case hexadecimal and "&".
void FormatInformationPrefix(uint32_t miscInfo, const uint8_t* mac, char prefix[INFO_PREFIX_SIZE]);
