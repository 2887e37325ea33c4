// The command-line layer: an application with commands, a help command, help and
// version flags and help screens.
//
// Flags are read only up to the first argument that does not begin with "-"; a lone
// "-" is positional and "--" ends the flags (the argument after it is positional).
// Flags are boolean and may be written -name, --name, -name=value or --name=value.
#pragma once

#include <functional>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace common::app::cli {

struct App;
struct Command;

// What an action sees: the application, the command being run (null for the
// application's own action) and the positional arguments left after the flags.
struct Context {
  const App& app;
  const Command* command = nullptr;
  std::vector<std::string> args;
};

using ActionFunc = std::function<common::Status(Context&)>;

struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string usage;
  // Shown after the command in its usage line; "[arguments...]" when empty.
  std::string argsUsage;
  // Commands with a category are listed under its title in the application help.
  std::string category;
  ActionFunc action;

  // The name followed by the aliases, as the help screens list them.
  std::vector<std::string> Names() const;
};

// The exit status used when help is asked for a name that is no command.
inline constexpr int kExitUnknownHelpTopic = 3;

struct App {
  std::string name;
  // The program name shown in usage lines.
  std::string helpName;
  std::string usage;
  std::string version;
  std::string copyright;
  std::vector<Command> commands;
  // Runs when no command is named.
  ActionFunc action;
  std::ostream* writer = &std::cout;
  std::ostream* errWriter = &std::cerr;
  // Ends the process with a status; replaced in tests.
  std::function<void(int)> exiter = [](int status) { std::exit(status); };

  // Runs the application on a whole argument list, argument 0 (the program) included.
  // Returns the error of the action that ran, or of the arguments that were rejected.
  common::Status Run(const std::vector<std::string>& args) const;

  // The command with this name or alias (compared exactly), or null.
  const Command* Find(const std::string& name) const;

  // Writes the application help screen to the writer.
  void ShowAppHelp() const;
  // Writes one command's help screen to the writer.
  void ShowCommandHelp(const Command& command) const;
};

// The application help and command help screens as text.
std::string AppHelpText(const App& app);
std::string CommandHelpText(const App& app, const Command& command);

// Lines whose first cell ends with a tab are aligned: the first cell is padded to the
// widest first cell of its block plus two spaces. A line without a tab ends a block.
std::string AlignColumns(const std::string& text);

}  // namespace common::app::cli
