// Reads the program's archives back inside the test process: the gzip member and the tar
// entries in it, as an unpacking tool would see them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace common::test_support {

// The fixed fields of a gzip member's header.
struct GzipHeader {
  int64_t mtime = 0;
  int xfl = 0;
  int os = 0;
  bool hasName = false;
  bool hasComment = false;
  bool hasExtra = false;
};

struct Gunzipped {
  GzipHeader header;
  std::string data;
};

// Inflates one gzip member. Fails on a bad header, a corrupt or short stream, a CRC or
// length in the trailer that does not match the data, and bytes after the member.
common::Result<Gunzipped> Gunzip(std::string_view member);

struct TarEntry {
  std::string name;  // a pax "path" or GNU long name when there was one
  char type = 0;
  int64_t size = 0;
  int64_t mode = 0;
  int64_t mtime = 0;  // whole seconds, rounded down
  int64_t mtimeNanos = 0;
  // The records of the pax extended header in front of the entry; empty without one.
  std::map<std::string, std::string> pax;
  // The contents; nothing when the stream ends before all of them.
  std::optional<std::string> data;
};

struct TarContents {
  std::vector<TarEntry> entries;
  // The stream ended inside a header or an entry's contents.
  bool truncated = false;
  // The stream's last two blocks are zeros, the end-of-archive marker.
  bool endsWithZeroBlocks = false;
};

// Reads a tar stream up to its first zero block or its end, understanding ustar, pax
// extended headers ("path", "size", "mtime" with fractions), GNU long names and
// base-256 numbers. Fails on a header whose checksum or numbers are malformed.
common::Result<TarContents> ReadTar(std::string_view tar);

}  // namespace common::test_support
