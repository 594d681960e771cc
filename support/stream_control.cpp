/*
 * Answers the control kinds shared by stream drivers, working straight on the driver's own fields
 * through the pointers in STREAMCOMMON; a kind it does not know comes back as kNotCommon with 0
 * bytes reported.
 */
#include "support/stream_control.h"

#include <string.h>

ControlAnswer ControlCommonKind(const STREAMCOMMON& common, int direction, uint32_t kind,
                                void* buffer, size_t size, size_t* outSize) {
  if (outSize) *outSize = 0;
  switch (kind) {
    case STREAMCTL_INFO:
      if (direction != STREAMCTL_GET || size < sizeof(STREAMDRIVERINFO)) return ControlAnswer::kRefused;
      memcpy(buffer, &common.info, sizeof(common.info));
      if (outSize) *outSize = sizeof(common.info);
      return ControlAnswer::kDone;
    case STREAMCTL_OPEN:
      if (direction != STREAMCTL_SET || size != 8 || !common.openParam) return ControlAnswer::kRefused;
      memcpy(common.openParam, buffer, 8);
      return ControlAnswer::kDone;
    case STREAMCTL_TAG:
      if (direction != STREAMCTL_GET || size < 4) return ControlAnswer::kRefused;
      memcpy(buffer, &common.tag, 4);
      if (outSize) *outSize = 4;
      return ControlAnswer::kDone;
    case STREAMCTL_LASTERROR:
      if (!common.lastError) return ControlAnswer::kRefused;
      if (direction == STREAMCTL_RESET) {
        *common.lastError = 0;
        return ControlAnswer::kDone;
      }
      // Reset has returned by now without looking at buffer or size. What is left must pass
      // exactly 4 bytes, and a direction other than get is taken as a set.
      if (size != 4) return ControlAnswer::kRefused;
      if (direction == STREAMCTL_GET) {
        memcpy(buffer, common.lastError, 4);
        if (outSize) *outSize = 4;
      } else {
        memcpy(common.lastError, buffer, 4);
      }
      return ControlAnswer::kDone;
    default:
      return ControlAnswer::kNotCommon;
  }
}
