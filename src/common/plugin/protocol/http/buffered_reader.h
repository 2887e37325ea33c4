// A buffered reader over a std::istream that never waits for more bytes than the
// stream already has: each refill takes what the stream holds, or blocks for one
// byte, so a request on a pipe that stays open is read without hanging.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace common::plugin::protocol::http {

inline constexpr size_t kReadBufferSize = 4096;
inline constexpr size_t kNoLineLimit = static_cast<size_t>(-1) / 2;

class BufferedReader {
 public:
  explicit BufferedReader(std::istream& in, size_t size = kReadBufferSize);

  // Reads one line ended by LF (or CR LF) and returns it without the ending. A last
  // line cut off by the end of the stream is returned as it is; nullopt when the
  // stream ended before the first byte. A line longer than `max` bytes comes back cut
  // to a size above `max` with the rest left unread, so a line without end never fills
  // memory; the caller tells it by its size.
  std::optional<std::string> ReadLine(size_t max = kNoLineLimit);
  // The next byte without taking it; nullopt at the end of the stream.
  std::optional<char> PeekByte();
  // Reads up to `size` bytes; 0 only at the end of the stream.
  size_t Read(char* buffer, size_t size);

 private:
  // Reads more from the stream into an empty buffer; false at the end of the stream.
  bool Fill();

  std::istream& in_;
  std::vector<char> buf_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace common::plugin::protocol::http
