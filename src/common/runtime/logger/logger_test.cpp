#include "common/runtime/logger/logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "common/runtime/logger/log_file.h"
#include "common/runtime/util/util.h"
#include "common/test_support/scoped_override.h"
#include "common/test_support/test_dir.h"
#include "platform/stack.h"
#include "platform/path_rules.h"

namespace common::runtime::logger {
namespace {

using namespace std::chrono;

// 2019-03-05 14:07:09.1234567 UTC
const Moment kExampleMoment =
    sys_days(year(2019) / March / 5) + hours(14) + minutes(7) + seconds(9) + nanoseconds(123456700);

// Pins the clock and the host name, and gives each test its own registered logger
// writing into a string.
class LoggerTest : public ::testing::Test {
 protected:
  // Runs before a test makes its logger, because a logger keeps the host name it was created with.
  void SetUp() override { SetHost("HOST01"); }
  // The real host name is looked up again after the test, not the stubbed one kept.
  void TearDown() override { util::ForgetHostname(); }

  // Passing nullopt simulates a failed lookup. The cache is dropped after the stub is in place,
  // since Hostname answers from its cache without calling the lookup and would go on returning the
  // earlier name.
  static void SetHost(std::optional<std::string> host) {
    util::lookupHostname = [host] { return host; };
    util::ForgetHostname();
  }

  // A logger registered under a name unique to the running test.
  Log& MakeLogger(Config config, std::string_view suffix = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    config.Name = std::string(info->test_suite_name()) + "." + info->name() + std::string(suffix);
    if (config.ServiceName.empty()) config.ServiceName = "VELO-DRAY-PLUGIN";
    if (config.Destination.order == 0) config.Destination = DestinationDiscard;
    auto [log, err] = Create(config);
    EXPECT_TRUE(err.ok()) << err.error().Text();
    log.SetWriter(out_);
    return log;
  }

  // Shared by all loggers a test makes, so tests that loop over cases empty it between them.
  std::ostringstream out_;

 private:
  // Both overrides last as long as the fixture object, which outlives TearDown. The second one
  // assigns lookupHostname to itself: it changes nothing at first but saves the value that SetHost
  // overwrites later.
  const test_support::ScopedOverride<std::function<Moment()>> now_{now, [] { return kExampleMoment; }};
  const test_support::ScopedOverride<std::function<std::optional<std::string>()>> lookup_{util::lookupHostname,
                                                                                          util::lookupHostname};
};

using LoggerRecordTest = LoggerTest;

// Covers the whole record at once: 1234567 tenths of a microsecond are cut to .123456, the path
// shrinks to its last element, and the level label is padded to six characters plus a space.
TEST_F(LoggerRecordTest, ExampleLineByteForByte) {
  Log& log = MakeLogger(Config{});
  log.Info("velo-dray-plugin", FormatString("Starting %s", CallSite{"/build/src/main/runner", 63}), "VELO-DRAY-PLUGIN");
  EXPECT_EQ(out_.str(),
            "2019/03/05 14:07:09.123456 HOST01 VELO-DRAY-PLUGIN velo-dray-plugin runner:63: INFO   Starting "
            "VELO-DRAY-PLUGIN\n");
}

// Checks how the parts of a record are joined, including empty ones. A blank transaction or
// message keeps its separators, so the columns before it do not shift.
TEST_F(LoggerRecordTest, MessageLayoutPerOperation) {
  const CallSite site{"src/web/handler.cpp", 7};
  const std::string head = "2019/03/05 14:07:09.123456 HOST01 VELO-DRAY-PLUGIN ";
  struct Case {
    const char* what;
    std::function<void(Log&)> call;
    std::string expected;
  };
  // For errors and fatals the code and the format are joined by one space before values are filled
  // in. "Code %d" and "then %s" with 42 and "text" therefore give "Code 42 then text", the first
  // value going to the code.
  const Case cases[] = {
      {"error joins code and format",
       [&](Log& l) {
         l.Error("t1", "File Error", FormatString("Error in createOutputZip: %s", site), "access denied");
       },
       head + "t1 handler.cpp:7: ERROR  File Error Error in createOutputZip: access denied\n"},
      {"a placeholder in the error code takes a value",
       [&](Log& l) { l.Error("t1", "Code %d", FormatString("then %s", site), 42, "text"); },
       head + "t1 handler.cpp:7: ERROR  Code 42 then text\n"},
      {"fatal writes and returns", [&](Log& l) { l.Fatal("t1", "SetupLogs", FormatString("gone", site)); },
       head + "t1 handler.cpp:7: FATAL  SetupLogs gone\n"},
      {"warn label", [&](Log& l) { l.Warn("t1", FormatString("careful", site)); },
       head + "t1 handler.cpp:7: WARN   careful\n"},
      {"empty transaction leaves two spaces", [&](Log& l) { l.Info("", FormatString("x", site)); },
       head + " handler.cpp:7: INFO   x\n"},
      {"empty message ends after the label", [&](Log& l) { l.Info("t1", FormatString("", site)); },
       head + "t1 handler.cpp:7: INFO   \n"},
      {"a message's own line feed is not doubled",
       [&](Log& l) { l.Info("t1", FormatString("read (%s) successfully\n", site), "a.json"); },
       head + "t1 handler.cpp:7: INFO   read (a.json) successfully\n"},
      {"inner line feeds stay", [&](Log& l) { l.Info("t1", FormatString("a\nb", site)); },
       head + "t1 handler.cpp:7: INFO   a\nb\n"},
  };
  Log& log = MakeLogger(Config{});
  for (const Case& c : cases) {
    // Each comparison covers the full stream, so the previous case's record must go first.
    out_.str("");
    c.call(log);
    EXPECT_EQ(out_.str(), c.expected) << c.what;
  }
}

TEST_F(LoggerRecordTest, DefaultDepthNamesTheLineOfTheCall) {
  Log& log = MakeLogger(Config{});
  // Must stay directly above the logging call: the expected line number is this line plus one, and
  // a line put between them breaks the test.
  const int line = __LINE__ + 1;
  log.Info("t", "here");
  EXPECT_NE(out_.str().find(" logger_test.cpp:" + std::to_string(line) + ": INFO   here\n"), std::string::npos)
      << out_.str();
}

// Must not be inlined: the cases below count on this function having a stack frame of its own
// between the logger and the test. An offset of 0 leaves the depth to the logger's configuration.
[[gnu::noinline]] void LogThroughHelper(Log& log, int offset) {
  if (offset == 0) {
    log.Info("t", "through helper");
  } else {
    log.InfoWithLevel("t", offset, "through helper");
  }
}

TEST_F(LoggerRecordTest, DeeperCallDepthsNameTheCaller) {
  struct Case {
    const char* what;
    int32_t callDepth;
    int offset;
    bool found;
  };
  const Case cases[] = {
      {"configured depth 5", 5, 0, true},
      {"offset 1 on the default depth", 0, 1, true},
      {"a depth past the end of the stack", 4000, 0, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Config config;
    // Zero means unset and selects the default depth.
    config.CallDepth = c.callDepth;
    Log& log = MakeLogger(config, std::to_string(i));
    out_.str("");
    // Has to stay directly above the helper call, whose line number it predicts.
    const int line = __LINE__ + 1;
    LogThroughHelper(log, c.offset);
    // Without source lines in the stack walk no caller's location can be found.
    const bool found = c.found && platform::FramesFromDebugData();
    const std::string field = found ? " logger_test.cpp:" + std::to_string(line) + ": " : " ????:0: ";
    EXPECT_NE(out_.str().find(field + "INFO   through helper\n"), std::string::npos) << c.what << ": " << out_.str();
  }
}

// Fractions are cut to microseconds, never rounded: 9999 ns shows as .000009, where rounding would
// give .000010, and 999 ns shows as .000000. Each field keeps its leading zeros.
TEST_F(LoggerRecordTest, TimeFields) {
  struct Case {
    Moment moment;
    std::string expected;
  };
  const Case cases[] = {
      {kExampleMoment, "2019/03/05 14:07:09.123456"},
      {sys_days(year(2020) / 12 / 31) + hours(23) + minutes(59) + seconds(59) + nanoseconds(9999),
       "2020/12/31 23:59:59.000009"},
      {sys_days(year(1970) / 1 / 2) + nanoseconds(999), "1970/01/02 00:00:00.000000"},
  };
  for (const Case& c : cases) {
    std::string buf;
    formatTime(buf, c.moment);
    EXPECT_EQ(buf, c.expected);
  }
}

// The width is a minimum: 987 at width 4 becomes 0987, while 12345 at width 4 keeps all five
// digits. A width of -1 adds no zeros.
TEST_F(LoggerRecordTest, ZeroFilledDigits) {
  struct Case {
    int64_t value;
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {987, 4, "0987"}, {2019, 4, "2019"}, {12345, 4, "12345"}, {9, 6, "000009"},
      {0, 2, "00"},     {0, -1, "0"},      {63, -1, "63"},      {7, 1, "7"},
  };
  for (const Case& c : cases) {
    // Starts non-empty to show that the digits are appended and existing text is kept.
    std::string buf = "x";
    itoa(buf, c.value, c.width);
    EXPECT_EQ(buf, "x" + c.expected) << c.value << " width " << c.width;
  }
}

TEST_F(LoggerRecordTest, FileNameField) {
  struct Case {
    std::string_view file;
    uint32_t line;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/b/src/web/handler.cpp", 120, "handler.cpp:120:"},
      {"handler.cpp", 5, "handler.cpp:5:"},
      {"/handler.cpp", 5, "/handler.cpp:5:"},
      {"a//b", 1, "b:1:"},
      {"", 99, "????:0:"},
  };
  for (const Case& c : cases) {
    std::string buf;
    formatFileName(buf, c.file, c.line);
    EXPECT_EQ(buf, c.expected) << c.file;
  }
}

// Renders and counts how often it was rendered, to show when values are formatted.
struct Probe {
  // Points to the test's counter, so copies of a probe still count in one place.
  int* renders;
};
void FormatValue(std::string& out, const Probe& probe, common::Spec) {
  ++*probe.renders;
  out += "probe";
}

using LoggerLevelTest = LoggerTest;

// Each operation logs its own initial, so the last letters of the lines spell out which calls
// passed the filter. An empty level filters like LevelInfo.
TEST_F(LoggerLevelTest, FilterPerLevel) {
  struct Case {
    LogLevel level;
    std::string written;  // first letters of the operations that wrote, most severe first
  };
  const Case cases[] = {
      {LogLevel{}, "FEWI"}, {LevelOff, ""},      {LevelFatal, "F"},     {LevelError, "FE"},
      {LevelWarn, "FEW"},   {LevelInfo, "FEWI"}, {LevelDebug, "FEWID"}, {LevelTrace, "FEWIDT"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Config config;
    config.LogLevel = c.level;
    Log& log = MakeLogger(config, std::to_string(i));
    // Fatal and Error put the letter in the code and leave the format empty. The joining space
    // then ends the line, which is why the loop below looks one character further back for them.
    log.Fatal("", "F", "");
    log.Error("", "E", "");
    log.Warn("", "W");
    log.Info("", "I");
    log.Debug("", "D");
    log.Trace("", "T");
    log.FatalWithLevel("", 0, "F", "");
    log.ErrorWithLevel("", 0, "E", "");
    log.WarnWithLevel("", 0, "W");
    log.InfoWithLevel("", 0, "I");
    log.DebugWithLevel("", 0, "D");
    log.TraceWithLevel("", 0, "T");
    std::string written;
    std::istringstream lines(out_.str());
    for (std::string line; std::getline(lines, line);)
      written += line.back() == ' ' ? line[line.size() - 2] : line.back();
    // The plain calls and their WithLevel forms are filtered alike, so the letters appear twice:
    // LevelError gives "FE" and then "FE" again.
    EXPECT_EQ(written, c.written + c.written) << "level " << c.level.name;
    EXPECT_EQ(log.LogLevel(), c.level.name.empty() ? LevelInfo : c.level);
    out_.str("");
  }
}

// A call below the logger's level must return before it renders its values, so a costly argument
// costs no formatting when filtered. The final Info call shows that the probe does count once a
// record is written.
TEST_F(LoggerLevelTest, FilteredCallsFormatNothing) {
  int renders = 0;
  Log& log = MakeLogger(Config{});
  log.Debug("t", "value %v", Probe{&renders});
  log.TraceWithLevel("t", 1, "value %v", Probe{&renders});
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(out_.str(), "");
  log.Info("t", "value %v", Probe{&renders});
  EXPECT_EQ(renders, 1);
}

TEST_F(LoggerLevelTest, DebugWritesUnderDebug) {
  Config config;
  config.LogLevel = LevelDebug;
  Log& log = MakeLogger(config);
  log.Debug("t", FormatString("Looking for JSON config file (%s)", CallSite{"config.cpp", 3}), "a.json");
  EXPECT_EQ(out_.str(),
            "2019/03/05 14:07:09.123456 HOST01 VELO-DRAY-PLUGIN t config.cpp:3: DEBUG  Looking for JSON "
            "config file (a.json)\n");
}

using LoggerRegistryTest = LoggerTest;

TEST_F(LoggerRegistryTest, SecondCreateReturnsTheFirstLoggerAndAnError) {
  Config first;
  first.Name = "LoggerRegistry twice";
  first.FileName = "twice.log";
  first.LogLevel = LevelWarn;
  first.Destination = DestinationDiscard;
  auto [log, err] = Create(first);
  ASSERT_TRUE(err.ok());

  Config second = first;
  second.FileName = "";
  second.LogLevel = LevelTrace;
  auto [again, againErr] = Create(second);
  EXPECT_EQ(&again, &log);
  ASSERT_FALSE(againErr.ok());
  const std::string expectedFile = DefaultLogFileName(second.Name, util::ProcessName(), util::InvocationPath());
  EXPECT_EQ(againErr.error().Text(),
            "LoggerAlreadyInitialized for name :: LoggerRegistry twice and File :: " + expectedFile);
  EXPECT_EQ(log.LogLevel(), LevelWarn);
  EXPECT_EQ(&GetViaName("LoggerRegistry twice"), &log);
}

TEST_F(LoggerRegistryTest, DiscardLoggerNameIsTakenAtStart) {
  Config config;
  config.Name = std::string(kDiscardLoggerName);
  auto [log, err] = Create(config);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(err.error().Text().starts_with("LoggerAlreadyInitialized for name :: Discard-Logger and File :: "));
  EXPECT_EQ(log.LogLevel(), LevelInfo);
}

TEST_F(LoggerRegistryTest, UpdateOfUnknownNameCreatesAndUpdateKeepsHost) {
  Config config;
  config.Name = "LoggerRegistry update";
  config.Destination = DestinationDiscard;
  config.LogLevel = LevelError;
  auto [log, err] = Update(config);
  EXPECT_TRUE(err.ok());
  EXPECT_EQ(&GetViaName(config.Name), &log);
  EXPECT_EQ(log.LogLevel(), LevelError);

  SetHost("OTHERHOST");
  config.LogLevel = LevelDebug;
  config.ServiceName = "SVC";
  auto [same, sameErr] = Update(config);
  EXPECT_TRUE(sameErr.ok());
  EXPECT_EQ(&same, &log);
  EXPECT_EQ(log.LogLevel(), LevelDebug);
  log.SetWriter(out_);
  log.Debug("t", FormatString("m", CallSite{"f", 1}));
  EXPECT_EQ(out_.str(), "2019/03/05 14:07:09.123456 HOST01 SVC t f:1: DEBUG  m\n");
}

// The empty name and the process name both lead to the same logger as Get.
TEST_F(LoggerRegistryTest, GetReturnsTheProcessLoggerEveryTime) {
  Log& first = Get();
  EXPECT_EQ(&Get(), &first);
  EXPECT_EQ(&GetViaName(""), &first);
  EXPECT_EQ(&GetViaName(util::ProcessName()), &first);
}

TEST_F(LoggerRegistryTest, UnknownNameStopsTheProcess) {
  // The threadsafe style runs the death test in a freshly started copy of the test program, which
  // avoids forking while other threads may hold locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GetViaName("LoggerRegistry nobody"), "logger with Name: LoggerRegistry nobody does not exist");
}

// With no host name the configured filler is shown, and an empty filler becomes "-" so that the
// field is never blank. Failed lookups are not cached, so the second logger gets its own filler
// and not the first one's.
TEST_F(LoggerRegistryTest, HostFallsBackToFiller) {
  struct Case {
    std::string filler;
    std::string shown;
  };
  const Case cases[] = {{"n/a", "n/a"}, {"", "-"}};
  SetHost(std::nullopt);
  for (size_t i = 0; i < std::size(cases); ++i) {
    Config config;
    config.Filler = cases[i].filler;
    Log& log = MakeLogger(config, std::to_string(i));
    out_.str("");
    log.Info("t", FormatString("m", CallSite{"f", 1}));
    EXPECT_EQ(out_.str(), "2019/03/05 14:07:09.123456 " + cases[i].shown + " VELO-DRAY-PLUGIN t f:1: INFO   m\n");
  }
}

// Adds a folder for log files, which is removed with its contents after each test.
class LoggerWriterTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    dir_ = common::test_support::TestDir("logger-writer");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    LoggerTest::TearDown();
  }
  std::filesystem::path dir_;
};

TEST_F(LoggerWriterTest, ReplacingTheWriterClosesAFileButNotAStream) {
  struct Case {
    const char* what;
    std::function<void(Log&, Config)> replace;
  };
  const Case cases[] = {
      {"Update to STDERR",
       [](Log&, Config config) {
         config.Destination = DestinationStderr;
         EXPECT_TRUE(Update(config).err.ok());
       }},
      {"SetWriter", [this](Log& log, Config) { log.SetWriter(out_); }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Config config;
    config.Name = "LoggerWriter file " + std::to_string(i);
    config.FileName = (dir_ / ("file" + std::to_string(i) + ".log")).string();
    config.Destination = DestinationFile;
    auto [log, err] = Create(config);
    ASSERT_TRUE(err.ok());
    log.Info("t", "first record");
    const auto file = std::dynamic_pointer_cast<LogFile>(log.GetWriter());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsOpen());
    cases[i].replace(log, config);
    EXPECT_FALSE(file->IsOpen()) << cases[i].what;
    EXPECT_NE(std::dynamic_pointer_cast<nopCloser>(log.GetWriter()), nullptr) << cases[i].what;
  }
}

// Both an unset destination and one with an unknown order fall back to a file. MaxSize counts
// mebibytes, so 3 gives 3145728 bytes, and 0 selects 20. The default file name drops the spaces of
// the logger's name: "LoggerWriter Defaults 0" ends up as "LoggerWriterDefaults0".
TEST_F(LoggerWriterTest, FileDestinationTakesTheDefaultLimits) {
  struct Case {
    Destination destination;
    int32_t maxSize;
    int64_t maxBytes;
  };
  const Case cases[] = {{Destination{}, 0, 20 * 1024 * 1024}, {Destination{9, "\"X\""}, 3, 3 * 1024 * 1024}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    Config config;
    config.Name = "LoggerWriter Defaults " + std::to_string(i);
    config.Destination = cases[i].destination;
    config.MaxSize = cases[i].maxSize;
    const auto file = std::dynamic_pointer_cast<LogFile>(Create(config).log.GetWriter());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->options().path,
              platform::path::Join(
                  {util::InvocationPath(), util::ProcessName() + "-LoggerWriterDefaults" + std::to_string(i) + ".log"},
                  platform::path::kHostStyle));
    EXPECT_EQ(file->options().maxBytes, cases[i].maxBytes);
    EXPECT_EQ(file->options().maxBackups, 5);
    EXPECT_EQ(file->options().maxAgeDays, 30);
    EXPECT_TRUE(file->options().compress);
    // Create alone doesn't open the file.
    EXPECT_FALSE(file->IsOpen());
  }
}

TEST_F(LoggerWriterTest, StandardErrorSurvivesBeingReplaced) {
  Config config;
  config.Name = "LoggerWriter stderr";
  config.Destination = DestinationStderr;
  ASSERT_TRUE(Create(config).err.ok());
  config.Destination = DestinationDiscard;
  ASSERT_TRUE(Update(config).err.ok());
  config.Destination = DestinationStderr;
  Log& log = Update(config).log;
  ::testing::internal::CaptureStderr();
  log.Warn("t", FormatString("still here", CallSite{"f", 2}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "2019/03/05 14:07:09.123456 HOST01 " + util::ProcessName() + " t f:2: WARN   still here\n");
}

}  // namespace
}  // namespace common::runtime::logger
