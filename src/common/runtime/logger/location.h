// Source locations further up the call chain than the call site of a logging operation.
#pragma once

#include <cstdint>
#include <string>

#include "common/runtime/logger/logger.h"

namespace common::runtime::logger {

// A resolved source location; an empty file means that none could be found.
struct SourceLocation {
  std::string file;
  uint32_t line = 0;
};

// The location of the code `levels` callers above the call site (1: the caller of the
// code that logged), or an empty location when it cannot be determined.
SourceLocation CallerOf(const CallSite& site, int levels);

}  // namespace common::runtime::logger
