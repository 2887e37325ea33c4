#include "common/app/cli.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>

namespace common::app::cli {

namespace {

// Help headings: the line end and three spaces of indent before the value are the
// help screen's layout.
constexpr std::string_view kNameHeading = "NAME:\n   ";
constexpr std::string_view kUsageHeading = "\n\nUSAGE:\n   ";

constexpr std::string_view kHelpUsage = "Shows a list of commands or help for one command";

// A boolean flag known by several names ("help" and "h").
struct FlagDef {
  // The first name is the key under which ParseFlags stores the value, so callers look flags up by
  // it.
  std::vector<std::string> names;
  std::string usage;
};

const std::vector<FlagDef>& AppFlags() {
  static const std::vector<FlagDef> flags{{{"help", "h"}, "show help"}, {{"version", "v"}, "print the version"}};
  return flags;
}

// After an error or a help request, positional stays empty, because parsing returns before it is
// filled.
struct Parsed {
  std::map<std::string, bool> values;  // by the flag's first name
  std::vector<std::string> positional;
  std::optional<std::string> error;
  // Help was asked by a help flag that the flag set does not define.
  bool helpRequested = false;
};

// Accepts exactly these spellings; others, such as "yes" or an empty text, give no value and
// become a parse error in ParseFlags.
std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::ranges::find(kTrue, text) != std::end(kTrue)) return true;
  if (std::ranges::find(kFalse, text) != std::end(kFalse)) return false;
  return std::nullopt;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const FlagDef* FindFlag(std::span<const FlagDef> flags, std::string_view name) {
  for (const FlagDef& f : flags) {
    if (std::ranges::find(f.names, name) != f.names.end()) return &f;
  }
  return nullptr;
}

// Reads boolean flags from the front of the arguments, stopping at the first
// positional argument; everything from there on is positional.
Parsed ParseFlags(std::span<const std::string> args, std::span<const FlagDef> flags) {
  Parsed out;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& s = args[i];
    // An empty argument or a lone "-" is too short to be a flag and ends the flags as a positional
    // argument.
    if (s.size() < 2 || s[0] != '-') break;
    size_t minuses = 1;
    if (s[1] == '-') {
      if (s.size() == 2) {
        // Steps over the "--" itself so that it does not become a positional argument.
        ++i;
        break;
      }
      minuses = 2;
    }
    std::string name = s.substr(minuses);
    // Catches a third dash and a missing name: "---x" leaves "-x" here, and "-=1" leaves "=1".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      out.error = "bad flag syntax: " + s;
      return out;
    }
    std::optional<std::string> value;
    // Splits at the first "=", so "-h=false" gives the name "h" and the value "false", and later
    // "=" signs stay in the value.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const FlagDef* def = FindFlag(flags, name);
    if (def == nullptr) {
      // Reached only when the flag set lacks help, as for commands. The application defines it, so
      // there it is an ordinary flag whose value can be false.
      if (name == "help" || name == "h") {
        out.helpRequested = true;
        return out;
      }
      // The message shows one dash however many were typed: "--config.json" is reported as
      // "-config.json".
      out.error = "flag provided but not defined: -" + name;
      return out;
    }
    bool on = true;
    if (value) {
      const std::optional<bool> parsed = ParseBool(*value);
      if (!parsed) {
        out.error = "invalid boolean value " + Quote(*value) + " for -" + name + ": parse error";
        return out;
      }
      on = *parsed;
    }
    // Storing under the first name makes "-h" and "--help" one flag; when it is repeated, the last
    // value wins.
    out.values[def->names.front()] = on;
  }
  out.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

Command HelpCommand() {
  Command c;
  c.name = "help";
  c.aliases = {"h"};
  c.usage = std::string(kHelpUsage);
  c.argsUsage = "[command]";
  c.action = [](Context& ctx) -> common::Status {
    if (ctx.args.empty()) {
      ctx.app.ShowAppHelp();
      return common::Ok();
    }
    const std::string& topic = ctx.args.front();
    if (const Command* cmd = ctx.app.Find(topic)) {
      ctx.app.ShowCommandHelp(*cmd);
      return common::Ok();
    }
    const std::string message = "No help topic for '" + topic + "'";
    *ctx.app.errWriter << message << '\n';
    ctx.app.errWriter->flush();
    ctx.app.exiter(kExitUnknownHelpTopic);
    return common::Error(message);
  };
  return c;
}

// Built once and kept for the life of the process, so pointers to it from Find stay valid.
const Command& BuiltinHelp() {
  static const Command help = HelpCommand();
  return help;
}

// The commands in the order the help screen lists them: the built-in help first.
std::vector<const Command*> AllCommands(const App& app) {
  // The other pointers refer to elements of app.commands and hold only while that vector is
  // unchanged.
  std::vector<const Command*> all{&BuiltinHelp()};
  for (const Command& c : app.commands) all.push_back(&c);
  return all;
}

common::Status RunCommand(const App& app, const Command& cmd, std::span<const std::string> rest) {
  Parsed parsed = ParseFlags(rest, {});
  if (parsed.helpRequested) {
    app.ShowCommandHelp(cmd);
    return common::Ok();
  }
  if (parsed.error) {
    *app.writer << "Incorrect Usage: " << *parsed.error << "\n\n";
    app.ShowCommandHelp(cmd);
    return common::Error(*parsed.error);
  }
  if (!cmd.action) return common::Ok();
  Context ctx{app, &cmd, std::move(parsed.positional)};
  return cmd.action(ctx);
}

}  // namespace

std::vector<std::string> Command::Names() const {
  std::vector<std::string> names{name};
  names.insert(names.end(), aliases.begin(), aliases.end());
  return names;
}

// Because the built-in help is searched first, an application command called "help" or "h" would
// not be found.
const Command* App::Find(const std::string& wanted) const {
  for (const Command* c : AllCommands(*this)) {
    if (c->name == wanted) return c;
    if (std::ranges::find(c->aliases, wanted) != c->aliases.end()) return c;
  }
  return nullptr;
}

void App::ShowAppHelp() const {
  *writer << AppHelpText(*this);
  writer->flush();
}

void App::ShowCommandHelp(const Command& command) const {
  *writer << CommandHelpText(*this, command);
  writer->flush();
}

common::Status App::Run(const std::vector<std::string>& args) const {
  const std::span<const std::string> rest = args.empty() ? std::span<const std::string>() : std::span(args).subspan(1);
  Parsed parsed = ParseFlags(rest, AppFlags());
  if (parsed.error) {
    *writer << "Incorrect Usage. " << *parsed.error << "\n\n";
    ShowAppHelp();
    return common::Error(*parsed.error);
  }
  if (parsed.values["help"]) {
    ShowAppHelp();
    return common::Ok();
  }
  if (parsed.values["version"]) {
    *writer << name << " version " << version << '\n';
    writer->flush();
    return common::Ok();
  }
  if (!parsed.positional.empty()) {
    if (const Command* cmd = Find(parsed.positional.front())) {
      return RunCommand(*this, *cmd, std::span(parsed.positional).subspan(1));
    }
  }
  if (!action) return common::Ok();
  Context ctx{*this, nullptr, std::move(parsed.positional)};
  return action(ctx);
}

std::string AlignColumns(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Reading by lines loses whether the last one ended with a newline, so it is noted here and
  // restored at the end.
  const bool endsWithNewline = !text.empty() && text.back() == '\n';

  std::string out;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].find('\t') == std::string::npos) {
      out += lines[i++];
      out += '\n';
      continue;
    }
    size_t end = i;
    size_t width = 0;
    // The block is measured before it is written. For "a" and "long" the width is 4, so "a" gets 4
    // + 2 - 1 = 5 spaces and "long" gets 2.
    while (end < lines.size() && lines[end].find('\t') != std::string::npos) {
      width = std::max(width, lines[end].find('\t'));
      ++end;
    }
    for (; i < end; ++i) {
      const size_t tab = lines[i].find('\t');
      out += lines[i].substr(0, tab);
      out.append(width + 2 - tab, ' ');
      out += lines[i].substr(tab + 1);
      out += '\n';
    }
  }
  if (!endsWithNewline && !out.empty()) out.pop_back();
  return out;
}

std::string AppHelpText(const App& app) {
  std::string t = std::string(kNameHeading) + app.name;
  if (!app.usage.empty()) t += " - " + app.usage;
  t += std::string(kUsageHeading) + app.helpName + " [global options] command [command options] [arguments...]";
  if (!app.version.empty()) t += "\n\nVERSION:\n   " + app.version;

  t += "\n\nCOMMANDS:";
  std::vector<std::string> categories;
  for (const Command* c : AllCommands(app)) {
    if (std::ranges::find(categories, c->category) == categories.end()) {
      categories.push_back(c->category);
    }
  }
  // Sorting puts the empty category first, so commands without a category come directly under the
  // heading.
  std::ranges::sort(categories);
  for (const std::string& category : categories) {
    const std::string indent = category.empty() ? "\n   " : "\n     ";
    if (!category.empty()) t += "\n\n   " + category + ":";
    for (const Command* c : AllCommands(app)) {
      if (c->category == category) t += indent + Join(c->Names(), ", ") + "\t" + c->usage;
    }
  }

  t += "\n\nGLOBAL OPTIONS:";
  for (const FlagDef& f : AppFlags()) {
    std::vector<std::string> shown;
    for (const std::string& n : f.names) shown.push_back((n.size() == 1 ? "-" : "--") + n);
    t += "\n   " + Join(shown, ", ") + "\t" + f.usage;
  }
  if (!app.copyright.empty()) t += "\n\nCOPYRIGHT:\n   " + app.copyright;
  // Alignment runs over the whole screen; the untabbed lines between sections keep the column
  // widths of commands and options apart.
  return AlignColumns(t + "\n");
}

std::string CommandHelpText(const App& app, const Command& command) {
  const std::string helpName = app.helpName + " " + command.name;
  std::string t = std::string(kNameHeading) + helpName + " - " + command.usage;
  t += std::string(kUsageHeading) + helpName + " " +
       (command.argsUsage.empty() ? std::string("[arguments...]") : command.argsUsage);
  if (!command.category.empty()) t += "\n\nCATEGORY:\n   " + command.category;
  return t + "\n";
}

}  // namespace common::app::cli
