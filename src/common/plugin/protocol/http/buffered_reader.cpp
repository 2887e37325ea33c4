#include "common/plugin/protocol/http/buffered_reader.h"

#include <algorithm>
#include <cstring>

namespace common::plugin::protocol::http {

BufferedReader::BufferedReader(std::istream& in, size_t size) : in_(in), buf_(size) {}

bool BufferedReader::Fill() {
  if (eof_) return false;
  start_ = 0;
  end_ = 0;
  std::streambuf* sb = in_.rdbuf();
  if (sb == nullptr) {
    eof_ = true;
    return false;
  }
  try {
    // Take what the stream already holds; only when it holds nothing, wait for one
    // byte, so a reader on a pipe never waits for bytes the writer has not sent.
    std::streamsize avail = sb->in_avail();
    if (avail <= 0) {
      const auto c = sb->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        eof_ = true;
        return false;
      }
      buf_[end_++] = std::char_traits<char>::to_char_type(c);
      avail = sb->in_avail();
    }
    if (avail > 0) {
      const auto want = std::min(static_cast<size_t>(avail), buf_.size() - end_);
      end_ += static_cast<size_t>(sb->sgetn(buf_.data() + end_, static_cast<std::streamsize>(want)));
    }
  } catch (...) {
    // A stream that throws on reading is treated as ended; what was read stays.
    eof_ = true;
  }
  return end_ > start_;
}

std::optional<std::string> BufferedReader::ReadLine(size_t max) {
  std::string line;
  bool any = false;
  for (;;) {
    if (start_ == end_ && !Fill()) {
      if (!any) return std::nullopt;
      return line;
    }
    any = true;
    const char* begin = buf_.data() + start_;
    const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
    // One byte beyond `max` for the CR of a CR LF that the next fill brings.
    const size_t room = max + 2 - line.size();
    if (nl == nullptr || static_cast<size_t>(nl - begin) > room) {
      const size_t take = std::min(end_ - start_, room);
      line.append(begin, take);
      start_ += take;
      if (line.size() > max + 1) return line;
      continue;
    }
    line.append(begin, static_cast<size_t>(nl - begin));
    start_ += static_cast<size_t>(nl - begin) + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
}

std::optional<char> BufferedReader::PeekByte() {
  if (start_ == end_ && !Fill()) return std::nullopt;
  return buf_[start_];
}

size_t BufferedReader::Read(char* buffer, size_t size) {
  if (size == 0) return 0;
  if (start_ == end_ && !Fill()) return 0;
  const size_t n = std::min(size, end_ - start_);
  std::memcpy(buffer, buf_.data() + start_, n);
  start_ += n;
  return n;
}

}  // namespace common::plugin::protocol::http
