#include "common/runtime/logger/location.h"

namespace common::runtime::logger {

SourceLocation CallerOf(const CallSite&, int) { return SourceLocation{}; }

}  // namespace common::runtime::logger
