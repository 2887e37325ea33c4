// The host name, which the logger puts in every record.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The host name the operating system reports, or nothing when the lookup fails.
std::optional<std::string> HostName();

}  // namespace platform
