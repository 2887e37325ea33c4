/*
 * Names the media type of a byte string by comparing its start with an ordered table of
 * signatures. DetectContentType cuts the data to the sniffing window, derives a second view
 * without leading whitespace, and walks the table until Matches reports a hit. Matches picks the
 * comparison routine from the signature's kind and hands it one of the two views. The order of the
 * table is part of the result, and data that fits no entry gets the generic binary type.
 */
#include "common/plugin/protocol/http/sniff.h"

#include <array>
#include <cstdint>

namespace common::plugin::protocol::http {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kOctets = "application/octet-stream";

// The vertical tab (0x0B) is not in this set; MatchText rejects it as binary.
bool IsWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// A tag-terminating byte after an HTML tag name.
bool IsTagEnd(unsigned char c) { return c == ' ' || c == '>'; }

enum class Kind { kHtml, kMasked, kExact, kMp4, kText };

struct Signature {
  Kind kind;
  // A pattern holding a zero byte needs the sv suffix: a view made from a plain literal ends at
  // the first zero, so "OggS\x00" would shrink from five bytes to four.
  std::string_view pattern;
  // Must be at least as long as the pattern, because MatchMasked indexes both together. Where a
  // mask byte is zero the pattern byte must be zero too, or the entry can never match.
  std::string_view mask;  // kMasked only: bytes are ANDed with it before comparing
  // HTML and text entries get the trimmed view whatever this holds.
  bool skip_whitespace;   // kMasked only: leading whitespace is ignored
  std::string_view type;
};

// In the order the rules try them; the first match decides.
constexpr Signature kSignatures[] = {
    {Kind::kHtml, "<!DOCTYPE HTML", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<HTML", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<HEAD", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<SCRIPT", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<IFRAME", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<H1", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<DIV", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<FONT", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<TABLE", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<A", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<STYLE", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<TITLE", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<B", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<BODY", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<BR", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<P", {}, true, "text/html; charset=utf-8"},
    {Kind::kHtml, "<!--", {}, true, "text/html; charset=utf-8"},
    {Kind::kMasked, "<?xml", "\xFF\xFF\xFF\xFF\xFF", true, "text/xml; charset=utf-8"},
    {Kind::kExact, "%PDF-", {}, false, "application/pdf"},
    {Kind::kExact, "%!PS-Adobe-", {}, false, "application/postscript"},
    // Byte order marks.
    {Kind::kMasked, "\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"},
    {Kind::kMasked, "\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16le"},
    {Kind::kMasked, "\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain; charset=utf-8"},
    // Images.
    {Kind::kExact, "\x00\x00\x01\x00"sv, {}, false, "image/x-icon"},
    {Kind::kExact, "\x00\x00\x02\x00"sv, {}, false, "image/x-icon"},
    {Kind::kExact, "BM", {}, false, "image/bmp"},
    {Kind::kExact, "GIF87a", {}, false, "image/gif"},
    {Kind::kExact, "GIF89a", {}, false, "image/gif"},
    {Kind::kMasked, "RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false,
     "image/webp"},
    {Kind::kExact, "\x89PNG\x0D\x0A\x1A\x0A", {}, false, "image/png"},
    {Kind::kExact, "\xFF\xD8\xFF", {}, false, "image/jpeg"},
    // Audio and video.
    {Kind::kMasked,
     "FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/aiff"},
    {Kind::kMasked, "ID3", "\xFF\xFF\xFF", false, "audio/mpeg"},
    {Kind::kMasked, "OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF", false, "application/ogg"},
    {Kind::kMasked, "MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", false, "audio/midi"},
    {Kind::kMasked,
     "RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "video/avi"},
    {Kind::kMasked, "RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false,
     "audio/wave"},
    {Kind::kMp4, {}, {}, false, "video/mp4"},
    {Kind::kExact, "\x1A\x45\xDF\xA3", {}, false, "video/webm"},
    // Fonts: 34 bytes of anything, then "LP".
    {Kind::kMasked,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     false, "application/vnd.ms-fontobject"},
    {Kind::kExact, "\x00\x01\x00\x00"sv, {}, false, "font/ttf"},
    {Kind::kExact, "OTTO", {}, false, "font/otf"},
    {Kind::kExact, "ttcf", {}, false, "font/collection"},
    {Kind::kExact, "wOFF", {}, false, "font/woff"},
    {Kind::kExact, "wOF2", {}, false, "font/woff2"},
    // Archives.
    {Kind::kExact, "\x1F\x8B\x08", {}, false, "application/x-gzip"},
    {Kind::kExact, "PK\x03\x04", {}, false, "application/zip"},
    {Kind::kExact, "Rar!\x1A\x07\x00"sv, {}, false, "application/x-rar-compressed"},
    {Kind::kExact, "Rar!\x1A\x07\x01\x00"sv, {}, false, "application/x-rar-compressed"},
    {Kind::kExact, "\x00\x61\x73\x6D"sv, {}, false, "application/wasm"},
    {Kind::kText, {}, {}, false, kText},
};

bool MatchHtml(std::string_view data, std::string_view tag) {
  // One byte beyond the tag is required for the terminator, so "<a" is too short for "<A". This
  // also keeps the final index in range.
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    auto d = static_cast<unsigned char>(data[i]);
    const auto t = static_cast<unsigned char>(tag[i]);
    // Clearing bit 0x20 turns 'h' (0x68) into 'H' (0x48). It is done only where the tag has a
    // letter, since '<' (0x3C) would become 0x1C and never match.
    if (t >= 'A' && t <= 'Z') d &= 0xDF;
    if (d != t) return false;
  }
  return IsTagEnd(static_cast<unsigned char>(data[tag.size()]));
}

bool MatchMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A zero mask byte accepts any input: in "RIFF" signatures bytes 4 to 7 all become zero and
    // equal the pattern's zeros.
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

uint32_t BigEndian32(std::string_view d) {
  // Needs at least four bytes, which MatchMp4 checks first. Going through unsigned char keeps a
  // byte of 0x80 or more from being sign-extended over the others; 00 00 00 18 gives 24.
  return static_cast<uint32_t>(static_cast<unsigned char>(d[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[3]));
}

// An ISO media file whose "ftyp" box names an "mp4" brand.
bool MatchMp4(std::string_view data) {
  if (data.size() < 12) return false;
  const uint32_t box = BigEndian32(data);
  // The whole box must lie within the sniffed bytes, so a box longer than the window fails. With a
  // multiple of four, each brand read below stays inside the box.
  if (data.size() < box || box % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // A box of 24 bytes is checked at offsets 8, 16 and 20. A length of 8 or less leaves no brand to
  // check and gives false.
  for (size_t at = 8; at < box; at += 4) {
    if (at == 12) continue;  // the major brand's version
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Text unless it holds a byte that never occurs in text.
bool MatchText(std::string_view data) {
  for (const char ch : data) {
    const auto b = static_cast<unsigned char>(ch);
    // Tab, line feed, form feed, carriage return and escape (0x1B) are let through, as are bytes
    // from 0x80 up, so UTF-8 text passes without being validated. An empty view passes too, which
    // makes empty or all-whitespace data plain text.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return false;
    }
  }
  return true;
}

bool Matches(const Signature& sig, std::string_view data, std::string_view trimmed) {
  switch (sig.kind) {
    case Kind::kHtml: return MatchHtml(trimmed, sig.pattern);
    case Kind::kMasked: return MatchMasked(sig.skip_whitespace ? trimmed : data, sig.pattern, sig.mask);
    case Kind::kExact: return data.starts_with(sig.pattern);
    case Kind::kMp4: return MatchMp4(data);
    case Kind::kText: return MatchText(trimmed);
  }
  return false;
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  data = data.substr(0, kSniffLength);
  size_t first = 0;
  while (first < data.size() && IsWhitespace(static_cast<unsigned char>(data[first]))) ++first;
  const std::string_view trimmed = data.substr(first);
  // Text has to come last: "%PDF-1.7" also consists of text bytes only and would otherwise never
  // be reported as a PDF.
  for (const auto& sig : kSignatures) {
    if (Matches(sig, data, trimmed)) return std::string(sig.type);
  }
  return std::string(kOctets);
}

}  // namespace common::plugin::protocol::http
