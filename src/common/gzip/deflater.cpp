#include "common/gzip/deflater.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/format/format.h"
#include "platform/scoped_handle.h"

namespace common::gzip {

namespace {

constexpr size_t kOutputChunk = 64 * 1024;
constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip wrapper
constexpr int kMemLevel = 8;
constexpr int kUnknownOs = 255;

common::Error ZlibError(const char* what, int code, const z_stream& s) {
  return common::Error(common::format::Format("gzip: %s: %s", what, s.msg ? s.msg : zError(code)));
}

// Ends a stream that deflateInit2 set up. deflateEnd of a member that was not finished
// reports Z_DATA_ERROR, which a deflater that goes away early does not need to hear.
struct DeflateTraits {
  using Handle = z_stream*;
  static Handle Invalid() { return nullptr; }
  static int Close(Handle z) { return deflateEnd(z) == Z_OK ? 0 : 1; }
};

}  // namespace

// The header and buffer outlive the stream's owner, which is declared last and so ends
// the stream first.
struct GzipDeflater::State {
  z_stream stream{};
  gz_header header{};
  std::string buffer = std::string(kOutputChunk, '\0');
  platform::ScopedHandle<DeflateTraits> end;
};

common::Result<GzipDeflater> GzipDeflater::Make(int level, OsField os) {
  auto state = std::make_unique<State>();
  z_stream& s = state->stream;
  const int rc = deflateInit2(&s, level, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return common::Fail(ZlibError("init", rc, s));
  state->end.Reset(&s);
  if (os == OsField::kUnknown) {
    state->header.os = kUnknownOs;  // every other field zero: no name, comment, extra; MTIME 0
    if (const int hrc = deflateSetHeader(&s, &state->header); hrc != Z_OK) {
      return common::Fail(ZlibError("header", hrc, s));
    }
  }
  return GzipDeflater(std::move(state));
}

GzipDeflater::GzipDeflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipDeflater::GzipDeflater(GzipDeflater&&) noexcept = default;
GzipDeflater& GzipDeflater::operator=(GzipDeflater&&) noexcept = default;
GzipDeflater::~GzipDeflater() = default;

common::Status GzipDeflater::Run(int flush, const Output& out) {
  z_stream& s = state_->stream;
  std::string& buffer = state_->buffer;
  for (;;) {
    s.next_out = reinterpret_cast<Bytef*>(buffer.data());
    s.avail_out = static_cast<uInt>(buffer.size());
    const int rc = deflate(&s, flush);
    if (rc == Z_STREAM_ERROR) return ZlibError("deflate", rc, s);
    const size_t produced = buffer.size() - s.avail_out;
    if (produced > 0) {
      if (auto err = out(std::string_view(buffer.data(), produced)); !err.ok()) return err;
    }
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return common::Ok();
      continue;
    }
    if (s.avail_in == 0 && s.avail_out != 0) return common::Ok();
  }
}

common::Status GzipDeflater::Write(std::string_view data, const Output& out) {
  z_stream& s = state_->stream;
  while (!data.empty()) {
    const size_t take = std::min<size_t>(data.size(), std::numeric_limits<uInt>::max());
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(take);
    if (auto err = Run(Z_NO_FLUSH, out); !err.ok()) return err;
    data.remove_prefix(take);
  }
  return common::Ok();
}

common::Status GzipDeflater::Finish(const Output& out) {
  state_->stream.next_in = nullptr;
  state_->stream.avail_in = 0;
  return Run(Z_FINISH, out);
}

}  // namespace common::gzip
