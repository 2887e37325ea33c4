// Process facts shared by the logger: the program's name and folder as it was invoked,
// and the host name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace common::runtime::util {

// The program's own name: the name of a process started without arguments, and the
// transaction ID of the records written before a request is read.
inline constexpr std::string_view kProgramName = "velo-dray-plugin";

// The last element of the program's invocation path (the first command-line argument),
// exactly as passed, extension included when it was given. Computed once. A process
// started without any argument is named "velo-dray-plugin".
const std::string& ProcessName();

// The folder part of the invocation path, "." when it has none. Computed once.
const std::string& InvocationPath();

// The host name the operating system reports, cached after the first successful
// lookup. When the lookup fails, returns the fallback and caches nothing, so the next
// call asks again.
std::string Hostname(std::string_view fallback);

// The host name lookup behind Hostname; tests replace it and call ForgetHostname.
extern std::function<std::optional<std::string>()> lookupHostname;

// Drops the cached host name so that the next Hostname call looks it up again.
void ForgetHostname();

}  // namespace common::runtime::util
