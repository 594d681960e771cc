#pragma once
// The control kinds that every stream driver answers the same way.
#include <stddef.h>
#include <stdint.h>

#include "support/stream.h"

struct STREAMCOMMON {
  STREAMDRIVERINFO info;  // answered for kind 1
  uint32_t tag;           // kind 3
  void* openParam;        // 8 bytes set by kind 2 (null while the state is not there)
  uint32_t* lastError;    // kind 4 (null while the state is not there)
};

enum class ControlAnswer { kNotCommon, kDone, kRefused };

// Handles kinds 1 to 4; kNotCommon leaves the kind to the driver.
ControlAnswer ControlCommonKind(const STREAMCOMMON& common, int direction, uint32_t kind,
                                void* buffer, size_t size, size_t* outSize);
