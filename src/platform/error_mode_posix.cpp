#include "platform/error_mode.h"

namespace platform {

// A missing medium is an ordinary error on POSIX; nothing asks anyone.
void FailCriticalErrors() {}

}  // namespace platform
