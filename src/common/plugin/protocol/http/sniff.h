// Media type detection by the WHATWG MIME Sniffing rules (the signatures a browser
// uses for a resource without a declared type).
#pragma once

#include <string>
#include <string_view>

namespace common::plugin::protocol::http {

// Bytes of the data that the rules look at.
inline constexpr size_t kSniffLength = 512;

// Returns the media type of the data from its first 512 bytes; text without binary
// bytes is "text/plain; charset=utf-8", anything unrecognised
// "application/octet-stream".
std::string DetectContentType(std::string_view data);

}  // namespace common::plugin::protocol::http
