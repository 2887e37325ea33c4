// URL text rules that an HTTP client without its own URL parser needs: the scheme
// that decides whether a URL is served, and the target of a redirect. Pure string
// functions, so they are tested on every host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The URL's scheme in lower case ("https" for "HTTPS://host/"); empty when the URL
// does not start with a scheme followed by ":/".
std::string UrlScheme(std::string_view url);

// The absolute URL that `reference` (a redirect's Location: absolute, "//host/...",
// "/path", "path", "?query") names when read relative to the absolute URL `base`,
// by the rules of RFC 3986 section 5.2, dot segments removed.
std::string ResolveReference(std::string_view base, std::string_view reference);

// Where an absolute http or https URL points.
struct Endpoint {
  std::string host;  // as written, an IPv6 address in its brackets
  int port = 0;      // the scheme's usual one (80, 443) when the URL gives none
  // The Host header's value: the host, and the port unless it is the usual one.
  std::string hostHeader;
};

// The endpoint of an absolute URL; none when the URL names no host, or a port that is
// not a number from 1 to 65535.
std::optional<Endpoint> UrlEndpoint(std::string_view url);

// The request target of an absolute URL: its path (at least "/") and query, without
// the fragment, which never goes on the wire.
std::string RequestTarget(std::string_view url);

}  // namespace platform
