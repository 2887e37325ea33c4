/*
 * Checks how level and destination names are read from raw JSON text and how a Config fills in
 * what was not set. The parsing tests run tables of accepted and rejected spellings. The Config
 * tests take the same accessors through three states: empty, fully set and out of range. The last
 * test covers the default log file path by itself.
 */
#include "common/runtime/logger/config.h"

#include <gtest/gtest.h>

#include "common/runtime/util/util.h"
#include "platform/path_rules.h"

namespace common::runtime::logger {
namespace {

TEST(LoggerSettingsTest, LevelFromJSON) {
  struct Case {
    std::string_view raw;
    LogLevel expected;
  };
  // Case and blanks outside the quotes do not matter, but the quotes and the text between them
  // must match. So a bare DEBUG and a name with blanks inside its quotes both end as INFO.
  const Case cases[] = {
      {"\"debug\"", LevelDebug},
      {"\"Debug\"", LevelDebug},
      {" \"TRACE\"\n", LevelTrace},
      {"\"off\"", LevelOff},
      {"\"fatal\"", LevelFatal},
      {"\"ERROR\"", LevelError},
      {"\"warn\"", LevelWarn},
      {"\"INFO\"", LevelInfo},
      {"\" debug \"", LevelInfo},
      {"\"VERBOSE\"", LevelInfo},
      {"5", LevelInfo},
      {"null", LevelInfo},
      {"DEBUG", LevelInfo},
      {"{}", LevelInfo},
      {"", LevelInfo},
      // \v and \f are no JSON blanks, so the text around the name is not the name.
      {"\v\"debug\"", LevelInfo},
      {"\"TRACE\"\f", LevelInfo},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogLevelFromJSON(c.raw), c.expected) << c.raw;
  }
}

TEST(LoggerSettingsTest, DestinationFromJSON) {
  struct Case {
    std::string_view raw;
    Destination expected;
  };
  // The number 3 gives FILE although DestinationStderr has order 3, because the text is compared
  // and never the order.
  const Case cases[] = {
      {"\"stderr\"", DestinationStderr}, {"\"Stdout\"", DestinationStdout}, {"\"discard\"", DestinationDiscard},
      {"\"FILE\"", DestinationFile},     {"\"console\"", DestinationFile},  {"3", DestinationFile},
      {"null", DestinationFile},         {"\v\"stderr\"", DestinationFile}, {"\"discard\"\f", DestinationFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DestinationFromJSON(c.raw), c.expected) << c.raw;
  }
}

TEST(LoggerSettingsTest, JSONFormsAreQuotedNames) {
  EXPECT_EQ(ToJSON(LevelWarn), "\"WARN\"");
  EXPECT_EQ(ToJSON(DestinationDiscard), "\"DISCARD\"");
  // TRACE makes the round trip meaningful: INFO would also come back if nothing had matched.
  EXPECT_EQ(LogLevelFromJSON(ToJSON(LevelTrace)), LevelTrace);
}

TEST(LoggerSettingsTest, EmptyConfigGivesDefaults) {
  const Config config;
  // The process name depends on the test binary, so the expected value is asked for at run time
  // and not spelled out.
  EXPECT_EQ(config.name(), util::ProcessName());
  EXPECT_EQ(config.serviceName(), util::ProcessName());
  EXPECT_EQ(config.fileName(),
            platform::path::Join({util::InvocationPath(), util::ProcessName() + ".log"}, platform::path::kHostStyle));
  EXPECT_EQ(config.filler(), "-");
  EXPECT_EQ(config.logLevel(), LevelInfo);
  EXPECT_EQ(config.destination(), DestinationFile);
  EXPECT_EQ(config.calldepth(), 4);
  EXPECT_EQ(config.maxSize(), 20);
  EXPECT_EQ(config.maxBackups(), 5);
  EXPECT_EQ(config.maxAge(), 30);
}

TEST(LoggerSettingsTest, SetFieldsWinOverDefaults) {
  Config config;
  config.Name = "n";
  config.FileName = "f.log";
  config.ServiceName = std::string("s");
  config.Filler = "n/a";
  // OFF shares order 0 with the unset level, so this proves that a deliberate OFF survives.
  config.LogLevel = LevelOff;
  config.Destination = DestinationStderr;
  config.CallDepth = 5;
  // 1 is the smallest number that is not replaced by a default.
  config.MaxSize = 1;
  config.MaxBackups = 2;
  config.MaxAge = 3;
  EXPECT_EQ(config.name(), "n");
  EXPECT_EQ(config.fileName(), "f.log");
  EXPECT_EQ(config.serviceName(), "s");
  EXPECT_EQ(config.filler(), "n/a");
  EXPECT_EQ(config.logLevel(), LevelOff);
  EXPECT_EQ(config.destination(), DestinationStderr);
  EXPECT_EQ(config.calldepth(), 5);
  EXPECT_EQ(config.maxSize(), 1);
  EXPECT_EQ(config.maxBackups(), 2);
  EXPECT_EQ(config.maxAge(), 3);
}

TEST(LoggerSettingsTest, OutOfRangeValuesGiveDefaults) {
  struct Case {
    int32_t number;
    int32_t destinationOrder;
  };
  // The orders 0, 5 and -3 lie on both sides of the valid range 1 to 4. The smallest int32_t is
  // written as a subtraction because 2147483648 does not fit an int before the minus sign applies.
  for (const Case& c : {Case{0, 0}, Case{-1, 5}, Case{-2147483647 - 1, -3}}) {
    Config config;
    config.MaxSize = config.MaxBackups = config.MaxAge = config.CallDepth = c.number;
    // The text is not empty, which shows that the order alone makes the destination count as
    // unset.
    config.Destination = Destination{c.destinationOrder, "\"X\""};
    EXPECT_EQ(config.maxSize(), 20);
    EXPECT_EQ(config.maxBackups(), 5);
    EXPECT_EQ(config.maxAge(), 30);
    EXPECT_EQ(config.calldepth(), 4);
    EXPECT_EQ(config.destination(), DestinationFile);
  }
}

TEST(LoggerSettingsTest, DefaultLogFileNames) {
  // The separator of the host is the character between "a" and "b" in the joined path, so the
  // cases hold on every platform.
  const char sep = platform::path::Join({"a", "b"}, platform::path::kHostStyle)[1];
  struct Case {
    std::string_view logger;
    std::string_view process;
    std::string_view folder;
    std::string expected;
  };
  // A logger named like its process gets no suffix, spaces vanish wherever they stand in the name,
  // and the folder "." leaves no trace in the joined path.
  const Case cases[] = {
      {"agent.exe", "agent.exe", "plugins", std::string("plugins") + sep + "agent.exe.log"},
      {"Upload Worker", "agent.exe", "plugins", std::string("plugins") + sep + "agent.exe-UploadWorker.log"},
      {"velo-dray-plugin", "velo-dray-plugin", ".", "velo-dray-plugin.log"},
      {" a b ", "p", ".", "p-ab.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultLogFileName(c.logger, c.process, c.folder), c.expected) << c.logger;
  }
}

}  // namespace
}  // namespace common::runtime::logger
