// What the fuzz programs share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/runtime/logger/config.h"
#include "common/runtime/logger/logger.h"

namespace fuzz {

// The input as text.
inline std::string_view Text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// Registers the process's logger at level OFF before anything logs through it, so a
// run prints only what the fuzzer finds.
inline void QuietLogger() {
  common::runtime::logger::Config config;
  config.LogLevel = common::runtime::logger::LevelOff;
  (void)common::runtime::logger::Create(config);
}

// Ends the run as a finding when a property that must hold does not.
inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace fuzz
