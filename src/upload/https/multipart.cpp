#include "upload/https/multipart.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/plugin/protocol/protocol.h"
#include "base/text/text.h"
#include "platform/random.h"

namespace upload::https {

namespace {
constexpr std::string_view kCRLF = "\r\n";
constexpr size_t kBoundaryBytes = 30;
}  // namespace

common::Result<std::string> NewBoundary() {
  std::array<std::byte, kBoundaryBytes> raw{};
  if (auto err = platform::CryptoRandom(raw); !err.ok()) return common::Fail(err.error());
  constexpr std::string_view kHex = common::text::kHexDigits;
  std::string out;
  out.reserve(raw.size() * 2);
  for (const std::byte b : raw) {
    const auto v = std::to_integer<unsigned>(b);
    out += kHex[v >> 4];
    out += kHex[v & 0xf];
  }
  return out;
}

std::string EscapeQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

MultipartFileBody::MultipartFileBody(std::string boundary, std::string_view fieldName, std::string_view fileName,
                                     platform::File& file, std::uint64_t fileSize)
    : boundary_(std::move(boundary)), file_(file), fileSize_(fileSize) {
  head_.append("--").append(boundary_).append(kCRLF);
  head_.append("Content-Disposition: form-data; name=\"")
      .append(EscapeQuotes(fieldName))
      .append("\"; filename=\"")
      .append(EscapeQuotes(fileName))
      .append("\"")
      .append(kCRLF);
  head_.append("Content-Type: application/octet-stream").append(kCRLF);
  head_.append(kCRLF);
  tail_.append(kCRLF).append("--").append(boundary_).append("--").append(kCRLF);
}

std::string MultipartFileBody::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::uint64_t MultipartFileBody::Size() const { return head_.size() + fileSize_ + tail_.size(); }

common::Result<std::size_t> MultipartFileBody::fail(common::Error err) {
  if (failure_.ok()) failure_ = err;
  return common::Fail(std::move(err));
}

common::Result<std::size_t> MultipartFileBody::Read(char* out, std::size_t size) {
  if (!failure_.ok()) return common::Fail(failure_.error());
  std::size_t done = 0;
  const auto copyFrom = [&](const std::string& part, std::uint64_t partStart) {
    const std::uint64_t offset = pos_ - partStart;
    const std::size_t n = std::min<std::uint64_t>(size - done, part.size() - offset);
    std::memcpy(out + done, part.data() + offset, n);
    done += n;
    pos_ += n;
  };
  const std::uint64_t fileStart = head_.size();
  const std::uint64_t tailStart = fileStart + fileSize_;
  while (done < size && pos_ < Size()) {
    if (pos_ < fileStart) {
      copyFrom(head_, 0);
      continue;
    }
    if (pos_ >= tailStart) {
      copyFrom(tail_, tailStart);
      continue;
    }
    const std::size_t want = std::min<std::uint64_t>(size - done, tailStart - pos_);
    const common::Result<std::size_t> got = file_.Read(out + done, want);
    if (!got || *got == 0) {
      // Hand out what this call has gathered; the next call reports the failure.
      if (done > 0) return done;
      if (!got) return fail(got.error());
      return fail(common::Error(std::string(common::plugin::protocol::kUnexpectedEOF)));
    }
    done += *got;
    pos_ += *got;
  }
  return done;
}

common::Status MultipartFileBody::Rewind() {
  if (!failure_.ok()) return failure_;
  if (auto err = file_.Rewind(); !err.ok()) {
    failure_ = std::move(err);
    return failure_;
  }
  pos_ = 0;
  return common::Ok();
}

}  // namespace upload::https
