// zlib declares a global function `compress` that clashes with the namespace of the
// archive writer, so this reader keeps zlib (MAX_WBITS) to itself in this file.
#include "common/test_support/tar_reader.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

#include "common/test_support/raw_inflate.h"

namespace common::test_support {

namespace {

constexpr size_t kBlock = 512;

// Plain char may be signed; without the cast 0xff could read as -1 and spoil comparisons, shifts
// and sums.
unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// The text of a NUL-terminated field.
std::string Text(std::string_view block, size_t offset, size_t width) {
  const std::string_view field = block.substr(offset, width);
  return std::string(field.substr(0, field.find('\0')));
}

// A numeric field: octal digits ended by NUL or space, or GNU base-256 when the first
// byte is 0x80 (positive) or 0xff (negative, two's complement).
common::Result<int64_t> Number(std::string_view block, size_t offset, size_t width, const char* what) {
  const std::string_view field = block.substr(offset, width);
  const unsigned char first = Byte(field, 0);
  if (first == 0x80 || first == 0xff) {
    // Starting from all ones carries the sign into the bits the field does not fill: 0xff followed
    // by bytes ff up to a last fe gives -2.
    uint64_t value = first == 0xff ? ~uint64_t{0} : 0;
    for (size_t i = 1; i < field.size(); ++i) value = (value << 8) | Byte(field, i);
    return static_cast<int64_t>(value);
  }
  size_t begin = 0;
  while (begin < field.size() && field[begin] == ' ') ++begin;
  size_t end = begin;
  while (end < field.size() && field[end] >= '0' && field[end] <= '7') ++end;
  // Only NULs and spaces may follow the digits. A field without digits passes as well and reads as
  // 0.
  for (size_t i = end; i < field.size(); ++i) {
    if (field[i] != '\0' && field[i] != ' ') return common::Fail(std::string("tar: bad number in ") + what);
  }
  int64_t value = 0;
  // "0000644" goes through 6 and 52 to 420. The widest field read here has 12 digits, 36 bits, so
  // the value cannot overflow.
  for (size_t i = begin; i < end; ++i) value = value * 8 + (field[i] - '0');
  return value;
}

bool IsZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

common::Status CheckSum(std::string_view block) {
  const auto stored = Number(block, 148, 8, "chksum");
  if (!stored) return stored.error();
  int64_t sum = 0;
  // The checksum field itself counts as eight spaces, since the sum is taken before it is filled
  // in. An all-zero block therefore sums to 256 against a stored 0 and fails, which is why ReadTar
  // looks for zero blocks first.
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : Byte(block, i);
  if (sum != *stored) return common::Error("tar: header checksum mismatch");
  return common::Ok();
}

// "LEN key=value\n" records, LEN counting the whole record.
common::Status ParsePax(std::string_view data, std::map<std::string, std::string>& into) {
  while (!data.empty() && data[0] != '\0') {
    size_t length = 0;
    const auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), length);
    // The length is checked against zero and the remaining data before it is used as an index. The
    // bytes up to `end` are digits and a space, so a newline at length - 1 lies beyond them and
    // the subtraction below cannot wrap.
    if (ec != std::errc() || end == data.data() + data.size() || *end != ' ' || length > data.size() || length == 0 ||
        data[length - 1] != '\n') {
      return common::Error("tar: bad pax record");
    }
    // Leaves out the length, the space and the newline: "12 path=a/b\n" has end at 2, so 12 - 2 -
    // 2 = 8 characters from offset 3 give "path=a/b".
    const std::string_view record =
        data.substr(static_cast<size_t>(end - data.data()) + 1, length - static_cast<size_t>(end - data.data()) - 2);
    // Split at the first '=', so a value may contain more of them. A repeated key keeps its last
    // value.
    const size_t eq = record.find('=');
    if (eq == std::string_view::npos) return common::Error("tar: bad pax record");
    into[std::string(record.substr(0, eq))] = std::string(record.substr(eq + 1));
    data.remove_prefix(length);
  }
  return common::Ok();
}

// A pax time, "-1", "1700000000" or "1700000000.25", as whole seconds rounded down and
// the nanoseconds above them.
common::Status ParsePaxTime(const std::string& text, int64_t& seconds, int64_t& nanos) {
  std::string_view s = text;
  // The sign is kept apart because a whole part of "-0" would lose it as an integer.
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
  if (ec != std::errc() || end != whole.data() + whole.size()) return common::Error("tar: bad pax time " + text);
  int64_t fraction = 0;
  if (dot != std::string_view::npos) {
    const std::string_view digits = s.substr(dot + 1);
    // Always takes nine places, filling up with zeros and ignoring further digits: ".25" becomes
    // 250000000.
    for (size_t i = 0; i < 9; ++i) {
      const char c = i < digits.size() ? digits[i] : '0';
      if (c < '0' || c > '9') return common::Error("tar: bad pax time " + text);
      fraction = fraction * 10 + (c - '0');
    }
  }
  seconds = negative ? -value : value;
  nanos = fraction;
  // Moves a negative time down to the second below so that nanos stays positive: "-0.25" becomes
  // -1 second and 750000000 nanoseconds.
  if (negative && fraction > 0) {
    seconds -= 1;
    nanos = 1'000'000'000 - fraction;
  }
  return common::Ok();
}

common::Result<int64_t> ParsePaxSize(const std::string& text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
    return common::Fail("tar: bad pax size " + text);
  }
  return value;
}

// The entry's fields from its own header block.
common::Result<TarEntry> ParseHeader(std::string_view block) {
  if (const auto bad = CheckSum(block); !bad.ok()) return common::Fail(bad.error());
  TarEntry e;
  e.name = Text(block, 0, 100);
  // Only the POSIX form has a prefix field; GNU keeps other fields there.
  if (block.substr(257, 6) == std::string_view("ustar\0", 6)) {
    const std::string prefix = Text(block, 345, 155);
    if (!prefix.empty()) e.name = prefix + "/" + e.name;
  }
  e.type = block[156];
  const auto size = Number(block, 124, 12, "size");
  const auto mode = Number(block, 100, 8, "mode");
  const auto mtime = Number(block, 136, 12, "mtime");
  if (!size) return common::Fail(size.error());
  if (!mode) return common::Fail(mode.error());
  if (!mtime) return common::Fail(mtime.error());
  e.size = *size;
  e.mode = *mode;
  e.mtime = *mtime;
  return e;
}

// Overrides the header's own fields with the pax records. It must run before the contents are cut
// out, because a pax "size" decides how many bytes belong to the entry.
common::Status ApplyPax(TarEntry& e, std::map<std::string, std::string> pax) {
  if (const auto it = pax.find("path"); it != pax.end()) e.name = it->second;
  if (const auto it = pax.find("size"); it != pax.end()) {
    const auto size = ParsePaxSize(it->second);
    if (!size) return size.error();
    e.size = *size;
  }
  if (const auto it = pax.find("mtime"); it != pax.end()) {
    if (const auto bad = ParsePaxTime(it->second, e.mtime, e.mtimeNanos); !bad.ok()) return bad;
  }
  e.pax = std::move(pax);
  return common::Ok();
}

}  // namespace

common::Result<Gunzipped> Gunzip(std::string_view member) {
  // 18 bytes are the fixed 10-byte header plus the 8-byte trailer. Byte 2 must name deflate (8),
  // and the three reserved flag bits must be clear.
  if (member.size() < 18 || Byte(member, 0) != 0x1f || Byte(member, 1) != 0x8b || Byte(member, 2) != 8 ||
      (Byte(member, 3) & 0xe0) != 0) {
    return common::Fail("gzip: bad header");
  }
  Gunzipped out;
  const unsigned char flags = Byte(member, 3);
  out.header.hasExtra = (flags & 0x04) != 0;
  out.header.hasName = (flags & 0x08) != 0;
  out.header.hasComment = (flags & 0x10) != 0;
  // Little-endian: the bytes 01 02 00 00 give 1 + 2 * 256 = 513.
  for (size_t i = 0; i < 4; ++i) out.header.mtime |= int64_t{Byte(member, 4 + i)} << (8 * i);
  out.header.xfl = Byte(member, 8);
  out.header.os = Byte(member, 9);

  auto read = Inflate(std::span(reinterpret_cast<const unsigned char*>(member.data()), member.size()), 16 + MAX_WBITS);
  if (!read) return common::Fail("gzip: " + read.error().Text());
  // zlib stops at the end of the first member, so a second one joined on counts as leftover bytes.
  if (read->left != 0) return common::Fail("gzip: bytes after the member");
  out.data = std::move(read->data);
  return out;
}

// Walks the stream header by header. Types 'x' and 'L' are not returned as entries; their contents
// wait in `pax` and `longName` until the next other header takes them up.
common::Result<TarContents> ReadTar(std::string_view tar) {
  TarContents out;
  // Looks only at the tail, independently of where the loop below stops.
  out.endsWithZeroBlocks = tar.size() >= 2 * kBlock && IsZero(tar.substr(tar.size() - 2 * kBlock));
  std::map<std::string, std::string> pax;
  std::optional<std::string> longName;
  size_t pos = 0;
  while (pos < tar.size()) {
    if (tar.size() - pos < kBlock) {
      out.truncated = true;
      break;
    }
    const std::string_view block = tar.substr(pos, kBlock);
    if (IsZero(block)) break;
    auto entry = ParseHeader(block);
    if (!entry) return common::Fail(entry.error());
    pos += kBlock;
    const bool meta = entry->type == 'x' || entry->type == 'L';
    if (!meta) {
      // The records go to this entry alone; clear() gives the moved-from map a definite empty
      // state for the next one. The long name is set afterwards, so it wins over a pax "path".
      if (const auto bad = ApplyPax(*entry, std::move(pax)); !bad.ok()) return common::Fail(bad.error());
      pax.clear();
      if (longName) entry->name = *longName;
      longName.reset();
    }
    const uint64_t size = static_cast<uint64_t>(entry->size);
    // Compared with what remains rather than added to pos, which could wrap. A negative size turns
    // into a huge unsigned one and ends here too.
    if (size > tar.size() - pos) {
      out.truncated = true;
      if (!meta) out.entries.push_back(std::move(*entry));
      break;
    }
    const std::string_view data = tar.substr(pos, size);
    // Contents are padded to whole blocks: 513 bytes advance pos by 1024, 0 bytes by nothing.
    pos += (size + kBlock - 1) / kBlock * kBlock;
    if (entry->type == 'x') {
      if (const auto bad = ParsePax(data, pax); !bad.ok()) return common::Fail(bad.error());
    } else if (entry->type == 'L') {
      longName = std::string(data.substr(0, data.find('\0')));
    } else {
      entry->data = std::string(data);
      out.entries.push_back(std::move(*entry));
    }
    // The contents were complete but their padding was cut short: the entry stays, with its data,
    // and the stream still counts as truncated.
    if (pos > tar.size()) {
      out.truncated = true;
      break;
    }
  }
  return out;
}

}  // namespace common::test_support
