// Random bytes from the operating system's cryptographic source.
#pragma once

#include <cstddef>
#include <span>

#include "base/error.h"

namespace platform {

// Fills `out` completely; fails only when the system source cannot be read.
common::Status CryptoRandom(std::span<std::byte> out);

}  // namespace platform
