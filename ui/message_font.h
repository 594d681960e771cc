#pragma once
// The system's message font, as the launcher's window font and the in-memory dialogs
// start from it.
#include <windows.h>

// The message font of SPI_GETNONCLIENTMETRICS, asked with the structure size every
// system version accepts (without the padded-border field). On failure *out is zeroed.
bool GetMessageFontA(LOGFONTA* out);
// The same through the wide call; where that is not implemented, the ANSI font with
// its face name converted. On failure *out is zeroed.
bool GetMessageFontW(LOGFONTW* out);
