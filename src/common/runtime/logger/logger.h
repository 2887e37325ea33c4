// The named, levelled logger: the Log interface every module logs through, the
// process-wide registry of loggers, and the seams tests use to pin a record down.
//
//   auto& log = common::runtime::logger::Get();
//   log.Info(txn, "Starting %s", name);
//   log.Error(txn, "File Error", "Error in createOutputZip: %s", err);
//
// The source file and line of each call are captured by the format argument. The level
// filter runs before any value is formatted.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format/format.h"
#include "common/runtime/logger/config.h"
#include "common/runtime/logger/level.h"
#include "common/runtime/logger/writer.h"

namespace common::runtime::logger {

// A moment in UTC with nanoseconds.
using Moment = std::chrono::sys_time<std::chrono::nanoseconds>;

// The clock behind every record's time; tests replace it and restore it.
extern std::function<Moment()> now;

// The process-wide transaction ID that every log call of the plugin passes. Starts as
// "velo-dray-plugin"; the dispatcher sets it once, to the request's first "X-Request-Id"
// value (empty when there is none), as soon as the request has been read.
extern std::string currentTransactionID;

// The error codes that open the message of the plugin's Error records (the code, one
// space, then the filled format).
inline constexpr std::string_view kFileError = "File Error";
inline constexpr std::string_view kRequestError = "Request Error";
inline constexpr std::string_view kResponseFailure = "Response Failure";
// The same word as the first setup-log folder's name; the record says which folder.
inline constexpr std::string_view kSetupLogsError = "SetupLogs";
inline constexpr std::string_view kUnableToParseData = "Unable to Parse Data";

// The source file and line of the code that asked for a record.
struct CallSite {
  std::string_view file;
  uint32_t line = 0;

  static CallSite From(const std::source_location& location) { return CallSite{location.file_name(), location.line()}; }
};

// The format of a logging call together with the place of the call. Built implicitly
// from the format text, so the call site is the line that wrote the call.
struct FormatString {
  FormatString(const char* text, CallSite site = CallSite::From(std::source_location::current()))
      : text(text), site(site) {}
  FormatString(std::string_view text, CallSite site = CallSite::From(std::source_location::current()))
      : text(text), site(site) {}
  FormatString(const std::string& text, CallSite site = CallSite::From(std::source_location::current()))
      : text(text), site(site) {}
  // Not trivially destructible on purpose: the caller then ends its own frame only after
  // the logging operation returns, so the call is never turned into a jump and the stack
  // keeps the frame of the code that logged.
  ~FormatString() {}  // NOLINT(modernize-use-equals-default)
  FormatString(const FormatString&) = default;

  std::string_view text;
  CallSite site;
};

// A named logger. The logging operations write at most one record each, never report
// an error, and Fatal only writes: the caller goes on. They are never inlined, so that
// the return address of their frame lies on the line of the call; the stack walk for
// call depths beyond the call site starts from that frame.
class Log {
 public:
  virtual ~Log() = default;

  template <typename... Ts>
  [[gnu::noinline]] void Debug(std::string_view txn, FormatString fmt, const Ts&... values) {
    Dispatch(LevelDebug, txn, 0, nullptr, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void DebugWithLevel(std::string_view txn, int offset, FormatString fmt, const Ts&... values) {
    Dispatch(LevelDebug, txn, offset, nullptr, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void Error(std::string_view txn, std::string_view code, FormatString fmt, const Ts&... values) {
    Dispatch(LevelError, txn, 0, &code, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void ErrorWithLevel(std::string_view txn, int offset, std::string_view code, FormatString fmt,
                                        const Ts&... values) {
    Dispatch(LevelError, txn, offset, &code, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void Fatal(std::string_view txn, std::string_view code, FormatString fmt, const Ts&... values) {
    Dispatch(LevelFatal, txn, 0, &code, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void FatalWithLevel(std::string_view txn, int offset, std::string_view code, FormatString fmt,
                                        const Ts&... values) {
    Dispatch(LevelFatal, txn, offset, &code, fmt, values...);
  }

  // The current writer, read without taking the logger's lock.
  virtual std::shared_ptr<Writer> GetWriter() const = 0;

  template <typename... Ts>
  [[gnu::noinline]] void Info(std::string_view txn, FormatString fmt, const Ts&... values) {
    Dispatch(LevelInfo, txn, 0, nullptr, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void InfoWithLevel(std::string_view txn, int offset, FormatString fmt, const Ts&... values) {
    Dispatch(LevelInfo, txn, offset, nullptr, fmt, values...);
  }

  // The effective level: the configured one, or INFO when none is set.
  virtual logger::LogLevel LogLevel() const = 0;

  // Closes the current writer and writes to the stream from now on; the stream itself is
  // never closed by the logger. The destination setting stays, so Update replaces it.
  virtual void SetWriter(std::ostream& stream) = 0;

  template <typename... Ts>
  [[gnu::noinline]] void Trace(std::string_view txn, FormatString fmt, const Ts&... values) {
    Dispatch(LevelTrace, txn, 0, nullptr, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void TraceWithLevel(std::string_view txn, int offset, FormatString fmt, const Ts&... values) {
    Dispatch(LevelTrace, txn, offset, nullptr, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void Warn(std::string_view txn, FormatString fmt, const Ts&... values) {
    Dispatch(LevelWarn, txn, 0, nullptr, fmt, values...);
  }
  template <typename... Ts>
  [[gnu::noinline]] void WarnWithLevel(std::string_view txn, int offset, FormatString fmt, const Ts&... values) {
    Dispatch(LevelWarn, txn, offset, nullptr, fmt, values...);
  }

 protected:
  // One logging call, its values not yet formatted. `code` is null for the levels that
  // take no error code. The values live only for the duration of the call.
  struct Call {
    const logger::LogLevel& level;
    std::string_view txn;
    int offset;
    const std::string_view* code;
    const FormatString& fmt;
    std::span<const common::format::Arg> values;
  };

  // Filters by level, then formats and writes the record.
  virtual void Emit(const Call& call) = 0;

 private:
  template <typename... Ts>
  void Dispatch(const logger::LogLevel& level, std::string_view txn, int offset, const std::string_view* code,
                const FormatString& fmt, const Ts&... values) {
    const std::array<common::format::Arg, sizeof...(Ts)> args{common::format::Arg(values)...};
    Emit(Call{level, txn, offset, code, fmt, args});
  }
};

// What Create and Update give: the logger, and an error when the name was taken.
struct CreateResult {
  Log& log;
  common::Status err;
};

// Registers a new logger under the config's name. When the name is taken, returns the
// existing logger, untouched, with the error
// "LoggerAlreadyInitialized for name :: <name> and File :: <file>".
CreateResult Create(Config config);

// Replaces the settings and writer of the logger with the config's name, keeping its
// host name; a name not yet registered is created. Never reports an error.
CreateResult Update(Config config);

// The logger registered under the name (empty: the process name). The process name is
// created with the default settings when missing; any other unknown name stops the
// process with "logger with Name: <name> does not exist".
Log& GetViaName(std::string_view name);

// The process's own logger. The registry is never destroyed, so code that runs at exit
// can still log.
Log& Get();

// Fills in the record fields before the message: date and time, host, service,
// transaction, "file:line:" and the level label, each followed by one space.
void formatHeader(std::string& buf, Moment moment, std::string_view host, std::string_view service,
                  std::string_view txn, std::string_view file, uint32_t line, const logger::LogLevel& level);

// Appends "YYYY/MM/DD hh:mm:ss.uuuuuu" of a UTC moment.
void formatTime(std::string& buf, Moment moment);

// Appends the base name of the file, ":", the line and ":"; "????:0:" without a file.
void formatFileName(std::string& buf, std::string_view file, uint32_t line);

// Appends a non-negative number, zero-filled to the width; a width below 2 means no fill.
void itoa(std::string& buf, int64_t value, int width);

}  // namespace common::runtime::logger
