// The size-limited log file behind destination FILE: opened at its first record,
// rotated to a time-stamped backup before a record would carry it past its limit, with
// old backups removed and compressed by one background worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/writer.h"
#include "platform/file.h"

namespace common::runtime::logger {

class LogFile final : public Writer {
 public:
  struct Options {
    std::string path;
    int64_t maxBytes = 0;         // a record is never written past this size
    int32_t maxBackups = 0;       // backups kept by name; 0 keeps all
    int32_t maxAgeDays = 0;       // backups older than this are removed; 0 keeps all
    bool compress = true;         // gzip the backups that remain
    std::function<Moment()> now;  // the clock for backup names and ages; the system clock when empty
  };

  explicit LogFile(Options options);
  // Closes the file and waits for the clean-up worker to finish its pass.
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes one record whole, rotating first when it would not fit. A record larger than
  // the limit is refused and nothing is written.
  common::Status Write(std::string_view bytes) override;
  // Closes the file and stops the clean-up worker after its pending pass; the next
  // record opens the file again.
  common::Status Close() override;

  bool IsOpen();
  const Options& options() const { return options_; }
  // Blocks until no clean-up pass is pending or running.
  void WaitForCleanup();

 private:
  common::Status openExistingOrNew(size_t length);
  common::Status openNew();
  common::Status rotate();
  void requestCleanup();
  void stopWorker();
  void cleanupLoop();
  void cleanupPass();
  Moment currentTime() const;

  const Options options_;

  std::mutex fileMutex_;
  std::optional<platform::File> file_;
  int64_t size_ = 0;

  std::mutex workerMutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool pending_ = false;
  bool running_ = false;
  bool stop_ = false;
  std::thread worker_;
};

// The backup name of a log file rotated at a moment:
// "<folder>/<name without extension>-YYYY-MM-DDThh-mm-ss.mmm<extension>". Backups made
// within the same millisecond share a name.
std::string BackupName(std::string_view path, Moment moment);

// Compresses a file with gzip (level 6, zlib's own header) into `target` with the
// source's permission bits, then removes the source. On failure the partial target is
// removed and the error names the step, the file and, for the compression, its cause.
common::Status GzipFile(const std::string& source, const std::string& target);

}  // namespace common::runtime::logger
