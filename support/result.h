#pragma once
// Result codes shaped like Windows result codes: bit 31 failure (test with a signed
// comparison), bit 29 the customer bit, bit 30 picks the family.
#include <stdint.h>

typedef int32_t RESULT;

inline bool Failed(RESULT r) { return r < 0; }
inline bool Succeeded(RESULT r) { return r >= 0; }

// Support family: configuration, streams.
constexpr RESULT SUP_OK = 0x60000000;
constexpr RESULT SUP_END = 0x60000003;             // the end of a list was read
constexpr RESULT SUP_MORE = 0x60000006;            // more items than room
constexpr RESULT SUP_E_INVALIDARG = (RESULT)0xE0000001;
constexpr RESULT SUP_E_OUTOFMEMORY = (RESULT)0xE0000002;
constexpr RESULT SUP_E_NOTFOUND = (RESULT)0xE0000005;
constexpr RESULT SUP_E_NOTSUPPORTED = (RESULT)0xE0000006;
constexpr RESULT SUP_E_STOPPED = (RESULT)0xE000000A;
constexpr RESULT SUP_E_BUFFERTOOSMALL = (RESULT)0xE000000C;
constexpr RESULT SUP_E_SHORTREAD = (RESULT)0xE0000011;
constexpr RESULT SUP_E_BADDATA = (RESULT)0xE0000012;
constexpr RESULT SUP_E_WRITE = (RESULT)0xE0000013;
constexpr RESULT SUP_E_IO = (RESULT)0xE0000014;
constexpr RESULT SUP_E_VERSION = (RESULT)0xE0000015;
constexpr RESULT SUP_E_OVERFLOW = (RESULT)0xE0000016;
constexpr RESULT SUP_E_FAIL = (RESULT)0xE0000019;

// Patch family: transfer, handlers, archive readers, inflate glue. Each patch
// subsystem defines its own failure codes in its header.
constexpr RESULT PATCH_OK = 0x20000000;
constexpr RESULT PATCH_E_NORESULT = (RESULT)0xA0FFFFFF;  // no result recorded yet
