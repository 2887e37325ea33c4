#include <windows.h>

#include "platform/error_mode.h"

namespace platform {

void FailCriticalErrors() {
  // The mode set by the agent (such as no fault dialog) stays; OpenFile's own box for a
  // file not found goes too, for any library that still calls it.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

}  // namespace platform
