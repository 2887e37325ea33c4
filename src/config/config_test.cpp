#include "config/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/runtime/logger/logger.h"
#include "common/test_support/test_dir.h"
#include "platform/file_errors.h"
#include "platform/wide.h"

namespace config {
namespace {

namespace logger = common::runtime::logger;

class ConfigFile : public ::testing::Test {
 protected:
  // The kept configuration outlives a test, so it is dropped on both sides: a leftover from
  // elsewhere cannot satisfy LoadConfig here, and nothing from here leaks out.
  void SetUp() override { ResetLoadedConfig(); }
  void TearDown() override { ResetLoadedConfig(); }

  std::string Write(const std::string& name, const std::string& content) {
    return common::test_support::ScratchDir::Write(platform::Utf8(dir_) + "/" + name, content);
  }

  common::test_support::ScratchDir scratch_{"velo-config"};
  // Initialised from scratch_, so it has to be declared after it.
  const std::filesystem::path& dir_ = scratch_.Root();
};

TEST_F(ConfigFile, ReadingRules) {
  struct Case {
    std::string name;
    std::string text;
    std::string path;
    logger::LogLevel level;
    int64_t maxSize;
    int32_t backups;
  };
  const Case cases[] = {
      {"example",
       R"({"pluginPath":{"commandUpload":"/ftp/upload"},"logLevel":"INFO",)"
       R"("maxLogFileSizeInMB":10,"oldLogFileToKeep":1})",
       "/ftp/upload", logger::LevelInfo, 10, 1},
      {"letter case", R"({"PLUGINPATH":{"CommandUpload":"/a"},"LOGLEVEL":"debug"})", "/a", logger::LevelDebug, 0, 0},
      {"last repeated key wins",
       R"({"logLevel":"ERROR","LogLevel":"TRACE","pluginPath":{"commandUpload":"/a"},)"
       R"("pluginpath":{"COMMANDUPLOAD":"/b"}})",
       "/b", logger::LevelTrace, 0, 0},
      {"unknown keys", R"({"x":[1,{"y":2}],"pluginPath":{"commandUpload":"/a","z":null}})", "/a", logger::LogLevel{}, 0,
       0},
      {"missing keys", "{}", "", logger::LogLevel{}, 0, 0},
      {"null values", R"({"pluginPath":null,"logLevel":null,"maxLogFileSizeInMB":null,"oldLogFileToKeep":null})", "",
       logger::LogLevel{}, 0, 0},
      {"unknown level", R"({"logLevel":"LOUD"})", "", logger::LevelInfo, 0, 0},
      {"level not a text", R"({"logLevel":5})", "", logger::LevelInfo, 0, 0},
      {"64-bit size", R"({"maxLogFileSizeInMB":1099511627776,"oldLogFileToKeep":-3})", "", logger::LogLevel{},
       1099511627776, -3},
      {"first value only", R"({"logLevel":"OFF"} {"logLevel":"DEBUG"} garbage)", "", logger::LevelOff, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const common::Result<ConfigRef> cfg = ReadConfigFromJSON(Write("cfg.json", c.text));
    ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
    EXPECT_EQ((*cfg)->PluginPath.CommandUpload, c.path);
    EXPECT_EQ((*cfg)->LogLevel, c.level);
    EXPECT_EQ((*cfg)->MaxLogFileSizeInMB, c.maxSize);
    EXPECT_EQ((*cfg)->OldLogFileToKeep, c.backups);
  }
}

TEST_F(ConfigFile, ReadingFailures) {
  const std::string valid = R"({"pluginPath":{"commandUpload":"/a"}})";
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"white space only", " \n"},
      {"array", "[1]"},
      {"string", R"("text")"},
      {"number", "42"},
      {"null", "null"},
      {"byte-order mark", "\xEF\xBB\xBF" + valid},
      {"fraction", R"({"maxLogFileSizeInMB":1.5})"},
      {"exponent", R"({"oldLogFileToKeep":1e2})"},
      {"beyond 32 bits", R"({"oldLogFileToKeep":2147483648})"},
      {"beyond 64 bits", R"({"maxLogFileSizeInMB":9223372036854775808})"},
      {"number as text", R"({"oldLogFileToKeep":"1"})"},
      {"path not an object", R"({"pluginPath":"/a"})"},
      {"syntax", R"({"pluginPath":)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const common::Result<ConfigRef> cfg = ReadConfigFromJSON(Write("cfg.json", c.text));
    ASSERT_FALSE(cfg.ok());
    EXPECT_FALSE(cfg.error().Text().empty());
  }
  // A valid document padded past 1 MiB is refused before it is parsed.
  const std::string tooLong =
      Write("long.json", R"({"pluginPath":{"commandUpload":"/a"},"pad":")" + std::string(1 << 20, 'x') + "\"}");
  const common::Result<ConfigRef> refused = ReadConfigFromJSON(tooLong);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "read " + tooLong + ": the file is longer than 1048576 bytes");
  const std::string longest = R"({"pluginPath":{"commandUpload":"/a"},"pad":")";
  const std::string atLimit = Write("limit.json", longest + std::string((1 << 20) - longest.size() - 2, 'x') + "\"}");
  EXPECT_TRUE(ReadConfigFromJSON(atLimit).ok()) << "a file of exactly 1 MiB is read";

  const std::string none = platform::Utf8(dir_ / "none.json");
  const common::Result<ConfigRef> missing = ReadConfigFromJSON(none);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(platform::IsNotExist(missing.error())) << missing.error().Text();
  const std::optional<int> code = platform::SystemCode(missing.error());
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(missing.error().Text(), "open " + none + ": " + platform::SystemMessage(*code));
}

// An install folder named in Japanese ("設定") and a file name with an umlaut.
TEST_F(ConfigFile, LoadsFromANonAsciiFolder) {
  const std::string folder = "\xE8\xA8\xAD\xE5\xAE\x9A";
  std::filesystem::create_directories(dir_ / platform::FsPath(folder));
  const std::string path = Write(folder + "/M\xC3\xBCller.json", "{\"pluginPath\":{\"commandUpload\":\"/\xC3\xBC\"}}");
  const common::Result<ConfigRef> cfg = LoadConfig(path);
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
  EXPECT_EQ((*cfg)->PluginPath.CommandUpload, "/\xC3\xBC");

  ResetLoadedConfig();
  const std::string other = platform::Utf8(dir_) + "/" + folder + "/\xC3\x84rger.json";
  const common::Result<ConfigRef> missing = LoadConfig(other);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(platform::IsNotExist(missing.error()));
  EXPECT_TRUE(missing.error().Text().starts_with("open " + other + ": ")) << missing.error().Text();
}

TEST_F(ConfigFile, LoadedOnceAndKept) {
  const std::string bad = Write("bad.json", "[");
  const std::string first = Write("first.json", R"({"pluginPath":{"commandUpload":"/1"}})");
  const std::string second = Write("second.json", R"({"pluginPath":{"commandUpload":"/2"}})");

  EXPECT_FALSE(LoadConfig(bad).ok());
  EXPECT_EQ(LoadedConfig(), nullptr);

  const common::Result<ConfigRef> loaded = LoadConfig(first);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ((*loaded)->PluginPath.CommandUpload, "/1");

  std::filesystem::remove(platform::FsPath(first));
  const common::Result<ConfigRef> again = LoadConfig(second);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *loaded);
  EXPECT_EQ(LoadConfig(bad).value(), *loaded);
  EXPECT_EQ(LoadedConfig(), *loaded);
}

}  // namespace
}  // namespace config
