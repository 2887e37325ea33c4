// Process facts shared by the logger: the program's name and folder as it was invoked,
// and the host name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace common::runtime::util {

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

// Path helpers by this system's rules (platform/path_rules with the host's style).
// The last element of a path, after the last separator and any drive prefix ("." for an
// empty one).
std::string BaseName(std::string_view path);
// The folder part of a path, cleaned: "." when there is none, the root when it is the root.
std::string FolderOf(std::string_view path);
// Joins a folder and a name and cleans the result; a "." or empty folder vanishes.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace common::runtime::util
