// The plugin's command-line application: build metadata, the version report and the
// command line the agent and a user see.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/app/cli.h"
#include "common/app/timestamp.h"
#include "base/error.h"

namespace common::app {

// The plugin's own action: given the positional arguments, returns an error or nothing.
using Execute = std::function<common::Status(const std::vector<std::string>&)>;

struct SymanticVersion {
  int Major = 0;
  int Minor = 0;
  int Patch = 0;
  int Build = 0;

  // The four numbers joined by ".".
  std::string String() const;
};

struct FixedFileInfo {
  SymanticVersion FileVersion;
  SymanticVersion ProductVersion;
  std::string FileType;
};

struct StringFileInfo {
  std::string Description;
  std::string Copyright;
  std::string Filename;
  std::string ProductVersion;
  std::string ProductName;
};

struct Metadata {
  app::FixedFileInfo FixedFileInfo;
  app::StringFileInfo StringFileInfo;
  Time RunningSince;
  Time CompiledOn;
  std::string BuildSHA;
};

// The version report.
struct Version {
  std::string Name;
  std::string FileVersion;
  std::string ProductVersion;
  Time LastModifiedOn;
  std::string BuildSHA;
  Time CompiledOn;
  Time RunningSince;
};

// The metadata record of the process, made on the first call and kept. Only the first
// call reports a failure to decode the compiled-in metadata text.
common::Result<Metadata> GetMetadata();

// The version report filled from the metadata; fails as the first GetMetadata does.
common::Result<Version> CreateVersion();

// The version report as one compact JSON object without a line end.
common::Result<std::string> EncodeVersion(const Version& v);

// Writes the version report in one write; returns the encoding or write error.
common::Status WriteVersion(std::ostream& out);

// Writes the version report to standard output and closes it.
common::Status versionAction(cli::Context& ctx);

// Calls the plugin's action with the positional arguments.
common::Status defaultAction(cli::Context& ctx, const Execute& execute);

// The application as the plugin configures it, its default action bound to execute.
// The help name is the file name part of argument 0.
cli::App NewApp(const Metadata& metadata, const Execute& execute, const std::string& arg0);

// Builds the application and runs it on the process argument list (argument 0
// included); returns the error of the run.
common::Status Create(const Execute& execute, const std::vector<std::string>& args);

// Decodes a metadata text into the record: keys matched without regard to letter
// case, unknown members ignored.
common::Status DecodeMetadata(std::string_view text, Metadata& into);

// The compiled-in build values.
std::string_view MetadataText();
std::string_view BuildSHA();
std::string_view CompileTime();

}  // namespace common::app
