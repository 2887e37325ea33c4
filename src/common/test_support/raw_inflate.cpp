/*
 * Decompresses deflate data through zlib, either for its contents or only to find where its blocks
 * begin. Both loops give zlib the complete input once, then call inflate with an emptied 64 KiB
 * output buffer until it returns something other than Z_OK. BlockStarts has its own loop because
 * it needs a stop at every block end and drops the output.
 */
#include "common/test_support/raw_inflate.h"

#include <zlib.h>

#include <memory>
#include <utility>

namespace common::test_support {

namespace {

struct Inflater {
  z_stream zs{};
  bool ok = false;
  Inflater(std::span<const unsigned char> stream, int windowBits) {
    ok = inflateInit2(&zs, windowBits) == Z_OK;
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
  }
  ~Inflater() {
    if (ok) inflateEnd(&zs);
  }
  // zlib's internal state belongs to this one z_stream; a copy would end it twice.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

constexpr std::size_t kOut = 1 << 16;

}  // namespace

common::Result<Inflated> Inflate(std::span<const unsigned char> stream, int windowBits) {
  Inflater in(stream, windowBits);
  if (!in.ok) return common::Fail("inflateInit2 failed");
  const auto buffer = std::make_unique<char[]>(kOut);
  Inflated out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    in.zs.next_out = reinterpret_cast<Bytef*>(buffer.get());
    in.zs.avail_out = kOut;
    rc = inflate(&in.zs, Z_NO_FLUSH);
    out.data.append(buffer.get(), kOut - in.zs.avail_out);
  }
  // With the input used up and nothing more to write, inflate cannot advance and returns
  // Z_BUF_ERROR, so a short stream ends the loop instead of spinning.
  if (rc == Z_BUF_ERROR) return common::Fail("unexpected end of stream");
  if (rc != Z_STREAM_END) return common::Fail(in.zs.msg ? in.zs.msg : "inflate: " + std::to_string(rc));
  out.left = in.zs.avail_in;
  return out;
}

std::optional<std::string> InflateRaw(std::span<const unsigned char> stream) {
  auto read = Inflate(stream, -MAX_WBITS);
  if (!read.ok() || read->left != 0) return std::nullopt;
  return std::move(read->data);
}

std::vector<std::uint64_t> BlockStarts(std::span<const unsigned char> stream) {
  Inflater in(stream, -MAX_WBITS);
  if (!in.ok) return {};
  const auto buffer = std::make_unique<char[]>(kOut);
  std::vector<std::uint64_t> starts{0};
  int rc = Z_OK;
  while (rc == Z_OK) {
    in.zs.next_out = reinterpret_cast<Bytef*>(buffer.get());
    in.zs.avail_out = kOut;
    rc = inflate(&in.zs, Z_BLOCK);
    // 128: stopped after an end-of-block code; 64: the block just ended was the last.
    if (rc == Z_OK && (in.zs.data_type & 128) && !(in.zs.data_type & 64)) {
      // The low three bits of data_type count the unused bits of the last byte taken. With 10
      // bytes read and 3 bits unused, the next block starts at bit 80 - 3 = 77.
      const std::uint64_t at = std::uint64_t{in.zs.total_in} * 8 - (in.zs.data_type & 7);
      if (at != starts.back()) starts.push_back(at);
    }
  }
  if (rc != Z_STREAM_END) return {};
  return starts;
}

}  // namespace common::test_support
