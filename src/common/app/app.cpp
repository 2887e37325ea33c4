#include "common/app/app.h"

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/text/text.h"
#include "platform/stdio.h"
#include "platform/wide.h"

namespace common::app {

namespace {

// Document order is kept so that the last of several keys differing in letter case wins.
using json = nlohmann::ordered_json;

// The member for a key: an exact match first, else the last one equal without regard
// to letter case; null when there is none or its value is null.
const json* Member(const json& object, std::string_view key) {
  if (const auto it = object.find(key); it != object.end()) {
    return it->is_null() ? nullptr : &*it;
  }
  const json* found = nullptr;
  for (const auto& [name, value] : object.items()) {
    if (text::EqualFold(name, key)) found = &value;
  }
  return found != nullptr && !found->is_null() ? found : nullptr;
}

common::Error TypeError(std::string_view key, std::string_view want) {
  return common::Error("cannot unmarshal value into field " + std::string(key) + " of type " +
                       std::string(want));
}

void ReadInt(const json& object, std::string_view key, int& into, common::Status& err) {
  const json* v = Member(object, key);
  if (v == nullptr) return;
  if (!v->is_number_integer() || *v > json(INT32_MAX) || *v < json(INT32_MIN)) {
    if (!err) err = TypeError(key, "int");
    return;
  }
  into = v->get<int>();
}

void ReadText(const json& object, std::string_view key, std::string& into, common::Status& err) {
  const json* v = Member(object, key);
  if (v == nullptr) return;
  if (!v->is_string()) {
    if (!err) err = TypeError(key, "string");
    return;
  }
  into = v->get<std::string>();
}

const json* ReadObject(const json& object, std::string_view key, common::Status& err) {
  const json* v = Member(object, key);
  if (v != nullptr && !v->is_object()) {
    if (!err) err = TypeError(key, "object");
    return nullptr;
  }
  return v;
}

void ReadVersion(const json& object, std::string_view key, SymanticVersion& into,
                 common::Status& err) {
  const json* v = ReadObject(object, key, err);
  if (v == nullptr) return;
  ReadInt(*v, "major", into.Major, err);
  ReadInt(*v, "minor", into.Minor, err);
  ReadInt(*v, "patch", into.Patch, err);
  ReadInt(*v, "build", into.Build, err);
}

std::optional<Metadata>& StoredMetadata() {
  static std::optional<Metadata> stored;
  return stored;
}

}  // namespace

std::string SymanticVersion::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Patch) +
         "." + std::to_string(Build);
}

common::Status DecodeMetadata(std::string_view text, Metadata& into) {
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return common::Error("invalid metadata text");
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_object()) return TypeError("metadata", "object");
  common::Status err;
  if (const json* fixed = ReadObject(doc, "FixedFileInfo", err)) {
    ReadVersion(*fixed, "FileVersion", into.FixedFileInfo.FileVersion, err);
    ReadVersion(*fixed, "ProductVersion", into.FixedFileInfo.ProductVersion, err);
    ReadText(*fixed, "FileType", into.FixedFileInfo.FileType, err);
  }
  if (const json* strings = ReadObject(doc, "StringFileInfo", err)) {
    ReadText(*strings, "FileDescription", into.StringFileInfo.Description, err);
    ReadText(*strings, "LegalCopyright", into.StringFileInfo.Copyright, err);
    ReadText(*strings, "OriginalFilename", into.StringFileInfo.Filename, err);
    ReadText(*strings, "ProductVersion", into.StringFileInfo.ProductVersion, err);
    ReadText(*strings, "ProductName", into.StringFileInfo.ProductName, err);
  }
  return err;
}

common::Result<Metadata> GetMetadata() {
  std::optional<Metadata>& stored = StoredMetadata();
  if (stored) return *stored;
  common::Result<Time> compiled = ParseRFC1123Z(CompileTime());
  if (!compiled) {
    std::cout << compiled.error().Text() << '\n';
    std::cout.flush();
    compiled = Now();
  }
  Metadata m;
  m.RunningSince = Now();
  m.CompiledOn = *compiled;
  m.BuildSHA = std::string(BuildSHA());
  const common::Status err = DecodeMetadata(MetadataText(), m);
  stored = m;
  if (err) return common::Fail(*err);
  return m;
}

common::Result<Version> CreateVersion() {
  const common::Result<Metadata> m = GetMetadata();
  if (!m) return common::Fail(m.error());
  return Version{
      .Name = m->StringFileInfo.Filename,
      .FileVersion = m->FixedFileInfo.FileVersion.String(),
      .ProductVersion = m->StringFileInfo.ProductVersion,
      .LastModifiedOn = ZeroTime(),
      .BuildSHA = m->BuildSHA,
      .CompiledOn = m->CompiledOn,
      .RunningSince = m->RunningSince,
  };
}

common::Result<std::string> EncodeVersion(const Version& v) {
  nlohmann::ordered_json doc;
  doc["name"] = v.Name;
  doc["file_version"] = v.FileVersion;
  doc["product_version"] = v.ProductVersion;
  const std::pair<const char*, const Time*> times[] = {{"lastModifiedOn", &v.LastModifiedOn},
                                                       {"build_sha", nullptr},
                                                       {"compiled_on", &v.CompiledOn},
                                                       {"running_since", &v.RunningSince}};
  for (const auto& [key, time] : times) {
    if (time == nullptr) {
      doc[key] = v.BuildSHA;
      continue;
    }
    common::Result<std::string> text = FormatRFC3339Nano(*time);
    if (!text) return common::Fail("json: error calling MarshalJSON for type time: " +
                                   text.error().Text());
    doc[key] = *text;
  }
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

common::Status WriteVersion(std::ostream& out) {
  const common::Result<Version> v = CreateVersion();
  if (!v) return v.error();
  const common::Result<std::string> bytes = EncodeVersion(*v);
  if (!bytes) return bytes.error();
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  out.flush();
  if (!out) return common::Error("write error: the version report could not be written to standard output");
  return std::nullopt;
}

common::Status versionAction(cli::Context& ctx) {
  const common::Status err = WriteVersion(*ctx.app.writer);
  platform::CloseStdout();
  return err;
}

common::Status defaultAction(cli::Context& ctx, const Execute& execute) {
  return execute(ctx.args);
}

cli::App NewApp(const Metadata& metadata, const Execute& execute, const std::string& arg0) {
  cli::App app;
  app.name = metadata.StringFileInfo.Filename;
  app.helpName = platform::Utf8(platform::FsPath(arg0).filename());
  app.usage = metadata.StringFileInfo.Description;
  app.version = metadata.StringFileInfo.ProductVersion;
  app.copyright = metadata.StringFileInfo.Copyright;
  app.commands.push_back(cli::Command{
      .name = "Version",
      .aliases = {"Version"},
      .usage = "Binary Version Information",
      .argsUsage = "",
      .category = metadata.StringFileInfo.ProductName,
      .action = versionAction,
  });
  app.action = [execute](cli::Context& ctx) { return defaultAction(ctx, execute); };
  return app;
}

common::Status Create(const Execute& execute, const std::vector<std::string>& args) {
  const Metadata metadata = GetMetadata().value_or(StoredMetadata().value_or(Metadata{}));
  const cli::App app = NewApp(metadata, execute, args.empty() ? std::string() : args.front());
  return app.Run(args);
}

}  // namespace common::app
