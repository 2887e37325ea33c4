/*
 * Checks how a logger Config passes through JSON: reading must succeed whatever the level and
 * destination hold, and writing must give one exact string. The reading test runs a table of
 * documents through Unmarshal and compares the two fields; the writing test marshals a filled
 * Config and a default one.
 */
#include "common/runtime/logger/level_json.h"

#include <gtest/gtest.h>

namespace common::runtime::logger {
namespace {

TEST(LoggerSettingsJsonTest, ReadsLevelAndDestinationWithoutFailing) {
  struct Case {
    std::string_view json;
    LogLevel level;
    Destination destination;
  };
  // Case is ignored in keys and values, but spaces are not: " debug " is as unknown as "VERBOSE".
  // An unknown word, a number or an object becomes Info or File, while null or an absent key
  // leaves the default.
  const Case cases[] = {
      {R"({"logLevel":"debug","destination":"stderr"})", LevelDebug, DestinationStderr},
      {R"({"LOGLEVEL":"Debug","Destination":"Discard"})", LevelDebug, DestinationDiscard},
      {R"({"logLevel":" debug ","destination":"console"})", LevelInfo, DestinationFile},
      {R"({"logLevel":"VERBOSE","destination":3})", LevelInfo, DestinationFile},
      {R"({"logLevel":5,"destination":{}})", LevelInfo, DestinationFile},
      {R"({"logLevel":"off"})", LevelOff, Destination{}},
      {R"({"logLevel":null,"destination":null})", LogLevel{}, Destination{}},
      {R"({})", LogLevel{}, Destination{}},
  };
  for (const Case& c : cases) {
    Config config;
    const common::Status err = common::json::Unmarshal(c.json, config);
    ASSERT_TRUE(err.ok()) << c.json << ": " << err.error().Text();
    EXPECT_EQ(config.LogLevel, c.level) << c.json;
    EXPECT_EQ(config.Destination, c.destination) << c.json;
  }
}

TEST(LoggerSettingsJsonTest, WritesTheSerialisedForm) {
  Config config;
  config.Name = "n";
  config.FileName = "f.log";
  config.MaxSize = 1;
  config.MaxAge = 2;
  config.MaxBackups = 3;
  config.ServiceName = std::string("s");
  config.Filler = std::string("-");
  config.LogLevel = LevelWarn;
  config.Destination = DestinationStderr;
  config.CallDepth = 5;
  const auto written = common::json::Marshal(config);
  ASSERT_TRUE(written.ok()) << written.error().Text();
  EXPECT_EQ(*written, R"({"name":"n","filename":"f.log","maxsize":1,"maxage":2,"maxbackups":3,"servicename":"s",)"
                      R"("filler":"-","logLevel":"WARN","destination":"STDERR","CallDepth":5})");

  // An unset level and destination are written as null, which the reading test takes back to the
  // same defaults.
  const auto empty = common::json::Marshal(Config{});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, R"({"name":"","filename":"","maxsize":0,"maxage":0,"maxbackups":0,"servicename":"","filler":"",)"
                    R"("logLevel":null,"destination":null,"CallDepth":0})");
}

}  // namespace
}  // namespace common::runtime::logger
