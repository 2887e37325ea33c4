#include "common/app/cli.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "common/app/app.h"

namespace common::app {
namespace {

// These values show up in the expected screens: the file name as the application's name, the
// product name as the category of the version command.
Metadata TestMetadata() {
  Metadata m;
  m.StringFileInfo.Filename = "plugin.exe";
  m.StringFileInfo.Description = "Uploads files";
  m.StringFileInfo.Copyright = "(c) Someone";
  m.StringFileInfo.ProductVersion = "1.0.665";
  m.StringFileInfo.ProductName = "Orvandelium";
  return m;
}

// The two names differ on purpose of layout: the heading uses the file name from the metadata,
// while the usage line uses "velo", the last element of argument 0.
constexpr std::string_view kAppHelp =
    "NAME:\n"
    "   plugin.exe - Uploads files\n"
    "\n"
    "USAGE:\n"
    "   velo [global options] command [command options] [arguments...]\n"
    "\n"
    "VERSION:\n"
    "   1.0.665\n"
    "\n"
    "COMMANDS:\n"
    "   help, h  Shows a list of commands or help for one command\n"
    "\n"
    "   Orvandelium:\n"
    "     Version, Version  Binary Version Information\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "   --help, -h     show help\n"
    "   --version, -v  print the version\n"
    "\n"
    "COPYRIGHT:\n"
    "   (c) Someone\n";

constexpr std::string_view kVersionHelp =
    "NAME:\n"
    "   velo Version - Binary Version Information\n"
    "\n"
    "USAGE:\n"
    "   velo Version [arguments...]\n"
    "\n"
    "CATEGORY:\n"
    "   Orvandelium\n";

// Help belongs to no category, so its screen has no CATEGORY section, and its own argument text
// replaces "[arguments...]".
constexpr std::string_view kHelpHelp =
    "NAME:\n"
    "   velo help - Shows a list of commands or help for one command\n"
    "\n"
    "USAGE:\n"
    "   velo help [command]\n";

struct Outcome {
  std::string out;
  std::string err;
  common::Status result;
  std::optional<int> exitStatus;
  // Absent means the default action did not run; an empty list means it ran without arguments.
  std::optional<std::vector<std::string>> executed;  // positional args of the default action
  bool versionRan = false;
};

Outcome RunApp(const std::vector<std::string>& rest) {
  Outcome run;
  std::ostringstream out, err;
  cli::App app = NewApp(
      TestMetadata(),
      [&run](const std::vector<std::string>& args) -> common::Status {
        run.executed = args;
        return common::Ok();
      },
      "/opt/agent/velo");
  // The version report is covered on its own; here it only has to be chosen.
  app.commands.front().action = [&run](cli::Context&) -> common::Status {
    run.versionRan = true;
    return common::Ok();
  };
  app.writer = &out;
  app.errWriter = &err;
  app.exiter = [&run](int status) { run.exitStatus = status; };
  std::vector<std::string> args{"/opt/agent/velo"};
  args.insert(args.end(), rest.begin(), rest.end());
  run.result = app.Run(args);
  run.out = out.str();
  run.err = err.str();
  return run;
}

using Args = std::vector<std::string>;

TEST(CommandLine, ScreensAndExitStatus) {
  const std::string appHelp(kAppHelp);
  const std::string versionHelp(kVersionHelp);
  struct Case {
    Args args;
    std::string out;
    std::string err;
    std::optional<std::string> error;
    std::optional<int> exitStatus;
  };
  const Case cases[] = {
      {{"-h"}, appHelp, "", std::nullopt, std::nullopt},
      {{"--help"}, appHelp, "", std::nullopt, std::nullopt},
      {{"-help"}, appHelp, "", std::nullopt, std::nullopt},
      {{"--h"}, appHelp, "", std::nullopt, std::nullopt},
      {{"-v", "-h"}, appHelp, "", std::nullopt, std::nullopt},
      {{"help"}, appHelp, "", std::nullopt, std::nullopt},
      {{"h"}, appHelp, "", std::nullopt, std::nullopt},
      {{"-v"}, "plugin.exe version 1.0.665\n", "", std::nullopt, std::nullopt},
      {{"--version"}, "plugin.exe version 1.0.665\n", "", std::nullopt, std::nullopt},
      {{"-version=true"}, "plugin.exe version 1.0.665\n", "", std::nullopt, std::nullopt},
      {{"help", "Version"}, versionHelp, "", std::nullopt, std::nullopt},
      {{"h", "Version"}, versionHelp, "", std::nullopt, std::nullopt},
      {{"help", "h"}, std::string(kHelpHelp), "", std::nullopt, std::nullopt},
      {{"Version", "-h"}, versionHelp, "", std::nullopt, std::nullopt},
      {{"Version", "--help"}, versionHelp, "", std::nullopt, std::nullopt},
      {{"help", "nosuch"}, "", "No help topic for 'nosuch'\n", "No help topic for 'nosuch'", 3},
      {{"help", "version"}, "", "No help topic for 'version'\n", "No help topic for 'version'", 3},
      {{"-x"},
       "Incorrect Usage. flag provided but not defined: -x\n\n" + appHelp,
       "",
       "flag provided but not defined: -x",
       std::nullopt},
      {{"--config.json"},
       "Incorrect Usage. flag provided but not defined: -config.json\n\n" + appHelp,
       "",
       "flag provided but not defined: -config.json",
       std::nullopt},
      {{"---x"}, "Incorrect Usage. bad flag syntax: ---x\n\n" + appHelp, "", "bad flag syntax: ---x", std::nullopt},
      {{"-h=maybe"},
       "Incorrect Usage. invalid boolean value \"maybe\" for -h: parse error\n\n" + appHelp,
       "",
       "invalid boolean value \"maybe\" for -h: parse error",
       std::nullopt},
      {{"Version", "-x"},
       "Incorrect Usage: flag provided but not defined: -x\n\n" + versionHelp,
       "",
       "flag provided but not defined: -x",
       std::nullopt},
      {{"Version", "-v"},
       "Incorrect Usage: flag provided but not defined: -v\n\n" + versionHelp,
       "",
       "flag provided but not defined: -v",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = RunApp(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(!run.result.ok() ? std::optional(run.result.error().Text()) : std::nullopt, c.error);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_FALSE(run.executed.has_value());
    EXPECT_FALSE(run.versionRan);
  }
}

TEST(CommandLine, ChoosesVersionOrDefaultAction) {
  struct Case {
    Args args;
    bool version;
    std::optional<Args> executed;
  };
  const Case cases[] = {
      {{}, false, Args{}},
      {{"Version"}, true, std::nullopt},
      {{"Version", "extra", "-x"}, true, std::nullopt},
      {{"version"}, false, Args{"version"}},
      {{"cfg.json", "log.txt"}, false, Args{"cfg.json", "log.txt"}},
      {{"cfg.json", "-v"}, false, Args{"cfg.json", "-v"}},
      {{"", "log.txt"}, false, Args{"", "log.txt"}},
      {{"-"}, false, Args{"-"}},
      {{"--", "-h"}, false, Args{"-h"}},
      {{"--", "Version"}, true, std::nullopt},
      {{"-h=false", "cfg.json"}, false, Args{"cfg.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = RunApp(c.args);
    EXPECT_EQ(run.versionRan, c.version);
    EXPECT_EQ(run.executed, c.executed);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.result.ok());
  }
}

TEST(CommandLine, DefaultActionErrorIsReturned) {
  std::ostringstream out;
  cli::App app = NewApp(
      TestMetadata(), [](const std::vector<std::string>&) -> common::Status { return common::Error("boom"); }, "velo");
  app.writer = &out;
  const common::Status err = app.Run({"velo", "cfg.json"});
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Text(), "boom");
}

TEST(CommandLine, AlignColumnsByBlock) {
  struct Case {
    std::string in;
    std::string out;
  };
  // In the second case the empty line ends the block, so "a" is padded for itself and not for
  // "long". The third has no final newline, and none may be added.
  const Case cases[] = {
      {"a\tx\nlong\ty\n", "a     x\nlong  y\n"},
      {"a\tx\n\nlong\ty\n", "a  x\n\nlong  y\n"},
      {"title\n a\tb", "title\n a  b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::AlignColumns(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace common::app
