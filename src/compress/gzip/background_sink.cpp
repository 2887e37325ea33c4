/*
 * Moves blocks between two threads: the caller fills current_ and queues it in waiting_, and the
 * worker writes blocks to next_ with the lock released, then returns their emptied strings through
 * spare_. mu_ guards waiting_, spare_, closing_ and error_. The caller alone uses current_ and
 * closed_, without the lock.
 */
#include "compress/gzip/background_sink.h"

#include <algorithm>
#include <utility>

namespace compress::gzip {

BackgroundSink::BackgroundSink(Sink& next, std::size_t blockSize, std::size_t maxWaiting)
    : next_(next),
      blockSize_(blockSize > 0 ? blockSize : 1),
      maxWaiting_(maxWaiting > 0 ? maxWaiting : 1),
      worker_([this] { run(); }) {
  current_.reserve(blockSize_);
}

BackgroundSink::~BackgroundSink() { Close().IgnoreError("the writer closed it already where its end mattered"); }

common::Status BackgroundSink::Write(std::string_view data) {
  if (closed_) return common::Error("write after close");
  while (!data.empty()) {
    // With blocks of 4 bytes, "abcdefghij" queues "abcd" and "efgh" and leaves "ij" in current_.
    const std::size_t n = std::min(data.size(), blockSize_ - current_.size());
    current_.append(data.substr(0, n));
    data.remove_prefix(n);
    if (current_.size() == blockSize_) {
      if (auto err = handOver(); !err.ok()) return err;
    }
  }
  const std::lock_guard lock(mu_);
  return error_;
}

// Queues the gathered block, waiting for room, and starts a new one.
common::Status BackgroundSink::handOver() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return !error_.ok() || waiting_.size() < maxWaiting_; });
  // current_ stays full here, so a later Write appends nothing and comes straight back for the
  // same error.
  if (!error_.ok()) return error_;
  waiting_.push_back(std::move(current_));
  if (spare_.empty()) {
    current_ = std::string();
    current_.reserve(blockSize_);
  } else {
    current_ = std::move(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
  return common::Ok();
}

common::Status BackgroundSink::Close() {
  if (closed_) {
    const std::lock_guard lock(mu_);
    return error_;
  }
  closed_ = true;
  if (!current_.empty()) handOver().IgnoreError("a failure stays in error_, which Close returns");
  {
    const std::lock_guard lock(mu_);
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep.
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  const std::lock_guard lock(mu_);
  return error_;
}

void BackgroundSink::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::string block = std::move(waiting_.front());
    waiting_.pop_front();
    // After a failure, blocks are still taken but dropped, so the queue empties and Close can
    // join.
    const bool failed = !error_.ok();
    lock.unlock();
    common::Status err = failed ? common::Ok() : next_.Write(block);
    block.clear();
    lock.lock();
    if (!err.ok() && error_.ok()) error_ = std::move(err);
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace compress::gzip
