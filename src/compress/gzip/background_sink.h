// A sink that passes what is written on to the next sink on a thread of its own, so that
// compressing and writing the archive overlap with reading its sources, as tar and gzip
// do in a pipe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "compress/gzip/tar_writer.h"

namespace compress::gzip {

// Gathers writes into blocks of blockSize bytes and hands each full block to a thread
// that writes it to next, in order. At most maxWaiting blocks wait for that thread; a
// writer that is ahead waits for room, so memory stays within (maxWaiting + 2) blocks.
// The first failure of next sticks: the next Write, and Close, return it, and nothing
// more reaches next. next is used only by the thread until Close returns.
class BackgroundSink : public Sink {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;
  static constexpr std::size_t kMaxWaiting = 4;

  explicit BackgroundSink(Sink& next, std::size_t blockSize = kBlockSize, std::size_t maxWaiting = kMaxWaiting);
  BackgroundSink(const BackgroundSink&) = delete;
  BackgroundSink& operator=(const BackgroundSink&) = delete;
  // Closes, when Close was not called; a failure then goes unheard.
  ~BackgroundSink() override;

  // Fails with "write after close" once Close was called.
  common::Status Write(std::string_view data) override;
  // Hands over the last partial block, waits until next has taken every block, and
  // ends the thread. Later calls return the same result.
  common::Status Close();

 private:
  common::Status handOver();
  void run();

  Sink& next_;
  const std::size_t blockSize_;
  const std::size_t maxWaiting_;
  std::string current_;  // the block being gathered; the writer's own

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::vector<std::string> spare_;  // written blocks, kept for reuse
  bool closing_ = false;
  common::Status error_;

  bool closed_ = false;  // the writer's own
  std::thread worker_;   // last: starts once the members it reads exist
};

}  // namespace compress::gzip
