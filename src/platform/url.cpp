#include "platform/url.h"

#include <algorithm>
#include <optional>

#include "base/text/text.h"

namespace platform {
namespace {

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeChar(char c) { return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The length of the scheme that starts `url` (without the colon), or 0.
std::size_t schemeLength(std::string_view url) {
  if (url.empty() || !isSchemeStart(url[0])) return 0;
  std::size_t i = 1;
  while (i < url.size() && isSchemeChar(url[i])) ++i;
  return i < url.size() && url[i] == ':' ? i : 0;
}

// The five components of RFC 3986; an absent component differs from an empty one.
struct Parts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Parts split(std::string_view s) {
  Parts p;
  if (const std::size_t n = schemeLength(s)) {
    p.scheme = std::string(s.substr(0, n));
    s.remove_prefix(n + 1);
  }
  if (const auto hash = s.find('#'); hash != std::string_view::npos) {
    p.fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  if (const auto question = s.find('?'); question != std::string_view::npos) {
    p.query = std::string(s.substr(question + 1));
    s = s.substr(0, question);
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    const auto slash = s.find('/');
    p.authority = std::string(s.substr(0, slash));
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  p.path = std::string(s);
  return p;
}

std::string join(const Parts& p) {
  std::string out;
  if (p.scheme) out += *p.scheme + ":";
  if (p.authority) out += "//" + *p.authority;
  out += p.path;
  if (p.query) out += "?" + *p.query;
  if (p.fragment) out += "#" + *p.fragment;
  return out;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  auto dropLastSegment = [&out] {
    const auto slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const auto next = in.find('/', 1);
      const std::string_view segment = in.substr(0, next);
      out += segment;
      in.remove_prefix(segment.size());
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
std::string merge(const Parts& base, const std::string& path) {
  if (base.authority && base.path.empty()) return "/" + path;
  const auto slash = base.path.rfind('/');
  return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

}  // namespace

std::string UrlScheme(std::string_view url) {
  const std::size_t n = schemeLength(url);
  if (n == 0 || url.size() < n + 2 || url[n + 1] != '/') return "";
  return common::text::ToLower(url.substr(0, n));
}

std::string ResolveReference(std::string_view base, std::string_view reference) {
  const Parts b = split(base);
  const Parts r = split(reference);
  Parts t;
  if (r.scheme) {
    t = r;
    t.path = removeDotSegments(r.path);
    return join(t);
  }
  t.scheme = b.scheme;
  t.fragment = r.fragment;
  if (r.authority) {
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.query = r.query;
    return join(t);
  }
  t.authority = b.authority;
  if (r.path.empty()) {
    t.path = b.path;
    t.query = r.query ? r.query : b.query;
  } else {
    t.path = removeDotSegments(r.path.starts_with('/') ? r.path : merge(b, r.path));
    t.query = r.query;
  }
  return join(t);
}

std::optional<Endpoint> UrlEndpoint(std::string_view url) {
  const Parts p = split(url);
  if (!p.authority) return std::nullopt;
  std::string_view authority = *p.authority;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // The port follows the last colon, unless that colon is inside an IPv6 address.
  const auto colon = authority.rfind(':');
  const bool hasPort = colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos;
  Endpoint e;
  e.host = std::string(authority.substr(0, hasPort ? colon : authority.size()));
  if (e.host.empty()) return std::nullopt;
  const int usualPort = UrlScheme(url) == "https" ? 443 : 80;
  e.port = usualPort;
  const std::string_view digits = hasPort ? authority.substr(colon + 1) : std::string_view();
  if (!digits.empty()) {
    if (digits.size() > 5 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    e.port = std::stoi(std::string(digits));
    if (e.port < 1 || e.port > 65535) return std::nullopt;
  }
  e.hostHeader = e.port == usualPort ? e.host : e.host + ":" + std::to_string(e.port);
  return e;
}

std::string RequestTarget(std::string_view url) {
  const Parts p = split(url);
  std::string target = p.path.empty() ? "/" : p.path;
  if (p.query) target += "?" + *p.query;
  return target;
}

}  // namespace platform
