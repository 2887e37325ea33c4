#include "common/runtime/logger/logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

#include "common/runtime/logger/log_file.h"
#include "common/runtime/logger/location.h"
#include "common/runtime/util/util.h"

namespace common::runtime::logger {

namespace {

constexpr int kCallSiteDepth = 4;
constexpr int64_t kMiB = 1024 * 1024;

// The one implementation of Log.
class loggerImpl final : public Log {
 public:
  loggerImpl(Config config, std::string hostName)
      : config_(std::make_shared<const Config>(std::move(config))), hostName_(std::move(hostName)) {}

  std::shared_ptr<Writer> GetWriter() const override { return writer_.load(); }

  logger::LogLevel LogLevel() const override { return config_.load()->logLevel(); }

  void SetWriter(std::ostream& stream) override {
    const std::lock_guard lock(mutex_);
    replaceWriter(std::make_shared<nopCloser>(stream));
  }

  // Swaps in new settings; the host name stays.
  void setConfig(Config config) { config_.store(std::make_shared<const Config>(std::move(config))); }

  // Closes the current writer and opens the one the destination asks for.
  void setOutput() {
    // The settings are read under the lock, so when two updates overlap, the last one to get here
    // installs a writer for the newest settings and not for older ones.
    const std::lock_guard lock(mutex_);
    const auto config = config_.load();
    const Destination destination = config->destination();
    if (destination == DestinationStdout) {
      replaceWriter(std::make_shared<nopCloser>(std::cout));
    } else if (destination == DestinationStderr) {
      replaceWriter(std::make_shared<nopCloser>(std::cerr));
    } else if (destination == DestinationDiscard) {
      replaceWriter(std::make_shared<nopCloser>(DiscardStream()));
    } else {
      LogFile::Options options;
      options.path = config->fileName();
      // The product is computed in 64 bits; a setting of 2048 gives 2147483648, one more than a
      // 32-bit int can hold.
      options.maxBytes = config->maxSize() * kMiB;
      options.maxBackups = config->maxBackups();
      options.maxAgeDays = config->maxAge();
      options.compress = true;
      replaceWriter(std::make_shared<LogFile>(std::move(options)));
    }
  }

 protected:
  void Emit(const Call& call) override {
    // One snapshot serves the whole record, so its level check, depth and service name come from
    // the same settings even during an update.
    const auto config = config_.load();
    if (config->logLevel().order < call.level.order) return;
    const int depth = config->calldepth() + call.offset;

    std::string message;
    if (call.code != nullptr) {
      std::string joined(*call.code);
      joined += ' ';
      joined += call.fmt.text;
      common::format::AppendFormatted(message, joined, call.values);
    } else {
      common::format::AppendFormatted(message, call.fmt.text, call.values);
    }
    output(*config, depth, call.txn, call.level, message, call.fmt.site);
  }

 private:
  void replaceWriter(std::shared_ptr<Writer> next) {
    if (auto previous = writer_.exchange(std::move(next))) {
      previous->Close().IgnoreError("the old log file's last failure has no log left to go to");
    }
  }

  void output(const Config& config, int depth, std::string_view txn, const logger::LogLevel& level,
              std::string_view message, const CallSite& site) {
    const SourceLocation location = locationAt(depth, site);
    std::string line;
    line.reserve(96 + message.size());
    formatHeader(line, now(), hostName_, config.serviceName(), txn, location.file, location.line, level);
    line += message;
    if (message.empty() || message.back() != '\n') line += '\n';
    if (const auto writer = writer_.load()) {
      writer->Write(line).IgnoreError("a log line that cannot be written has nowhere else to go");
    }
  }

  // Depth 4 is the code that called the logging operation; each step beyond it is one
  // caller further up; depths below it name the logger's own code.
  static SourceLocation locationAt(int depth, const CallSite& site) {
    if (depth == kCallSiteDepth) return SourceLocation{std::string(site.file), site.line};
    if (depth < kCallSiteDepth) {
      const auto here = std::source_location::current();
      return SourceLocation{here.file_name(), here.line()};
    }
    // A configured depth of 4 with an offset of 2 gives 6, which asks for the caller 2 frames
    // above the call site.
    return CallerOf(site, depth - kCallSiteDepth);
  }

  std::atomic<std::shared_ptr<Writer>> writer_;
  std::atomic<std::shared_ptr<const Config>> config_;
  const std::string hostName_;
  std::mutex mutex_;
};

// Entries are never erased, so a Log reference handed out stays valid. The transparent comparison
// lets a string_view be looked up without building a string.
std::map<std::string, std::unique_ptr<loggerImpl>, std::less<>>& Registry() {
  // Lives for the whole process, so that logging from code that runs at exit stays safe.
  static auto* const registry = [] {
    auto* loggers = new std::map<std::string, std::unique_ptr<loggerImpl>, std::less<>>();
    Config discard;
    discard.Name = std::string(kDiscardLoggerName);
    discard.Destination = DestinationDiscard;
    auto impl = std::make_unique<loggerImpl>(discard, util::Hostname("-"));
    impl->setOutput();
    loggers->emplace(discard.Name, std::move(impl));
    return loggers;
  }();
  return *registry;
}

Moment SystemNow() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

}  // namespace

std::function<Moment()> now = SystemNow;

std::string currentTransactionID = std::string(util::kProgramName);

CreateResult Create(Config config) {
  auto& registry = Registry();
  const std::string name = config.name();
  if (const auto found = registry.find(name); found != registry.end()) {
    return CreateResult{*found->second,
                        common::Error(common::format::Format("LoggerAlreadyInitialized for name :: %s and File :: %s",
                                                             name, config.fileName()))};
  }
  if (config.Filler.empty()) config.Filler = config.filler();
  std::string host = util::Hostname(config.Filler);
  auto impl = std::make_unique<loggerImpl>(std::move(config), std::move(host));
  impl->setOutput();
  Log& log = *impl;
  registry.emplace(name, std::move(impl));
  return CreateResult{log, common::Ok()};
}

CreateResult Update(Config config) {
  auto& registry = Registry();
  const auto found = registry.find(config.name());
  if (found == registry.end()) return Create(std::move(config));
  found->second->setConfig(std::move(config));
  found->second->setOutput();
  return CreateResult{*found->second, common::Ok()};
}

Log& GetViaName(std::string_view name) {
  const std::string& processName = util::ProcessName();
  if (name.empty()) name = processName;
  auto& registry = Registry();
  if (const auto found = registry.find(name); found != registry.end()) return *found->second;
  if (name == processName) return Create(Config{}).log;
  const std::string message = common::format::Format("logger with Name: %s does not exist", name);
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

Log& Get() { return GetViaName(util::ProcessName()); }

// Digits come out lowest first and are appended in reverse: 42 with width 6 gives "000042". The do
// loop runs once for zero, so it still yields "0".
void itoa(std::string& buf, int64_t value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < static_cast<int>(sizeof digits));
  for (int pad = n; pad < width; ++pad) buf += '0';
  while (n > 0) buf += digits[--n];
}

void formatTime(std::string& buf, Moment moment) {
  // Rounding down, not toward zero, keeps the time of day non-negative for moments before 1970, as
  // itoa requires.
  const auto day = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss<std::chrono::nanoseconds> time(moment - day);
  itoa(buf, static_cast<int>(date.year()), 4);
  buf += '/';
  itoa(buf, static_cast<unsigned>(date.month()), 2);
  buf += '/';
  itoa(buf, static_cast<unsigned>(date.day()), 2);
  buf += ' ';
  itoa(buf, time.hours().count(), 2);
  buf += ':';
  itoa(buf, time.minutes().count(), 2);
  buf += ':';
  itoa(buf, time.seconds().count(), 2);
  buf += '.';
  // Nanoseconds are cut to microseconds, not rounded: 123456789 gives "123456".
  itoa(buf, time.subseconds().count() / 1000, 6);
}

void formatFileName(std::string& buf, std::string_view file, uint32_t line) {
  if (file.empty()) {
    file = "????";
    line = 0;
  }
  // A path whose only "/" is its first character stays whole.
  if (const size_t slash = file.rfind('/'); slash != std::string_view::npos && slash > 0) {
    // "src/common/a.cpp" becomes "a.cpp". Only "/" separates, so a path with backslashes stays
    // whole.
    file.remove_prefix(slash + 1);
  }
  buf += file;
  buf += ':';
  itoa(buf, line, -1);
  buf += ':';
}

// An empty transaction leaves two spaces in a row, so the later fields keep their position when a
// line is split at single spaces.
void formatHeader(std::string& buf, Moment moment, std::string_view host, std::string_view service,
                  std::string_view txn, std::string_view file, uint32_t line, const logger::LogLevel& level) {
  formatTime(buf, moment);
  buf += ' ';
  buf += host;
  buf += ' ';
  buf += service;
  buf += ' ';
  buf += txn;
  buf += ' ';
  formatFileName(buf, file, line);
  buf += ' ';
  buf += level.name;
  buf += ' ';
}

}  // namespace common::runtime::logger
