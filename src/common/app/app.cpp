#include "common/app/app.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <tuple>

#include "common/json/record.h"
#include "common/json/write.h"
#include "platform/stdio.h"
#include "platform/wide.h"

namespace common::app {

// The metadata maps onto the records by the rules every JSON text here follows
// (common/json/record.h): keys match exactly or else without regard to letter case.
inline auto JsonFields(const SymanticVersion*) {
  using json::Field;
  // The unnamed pointer parameter carries no data; its type alone selects the field list for a
  // record.
  return std::tuple{Field{"Major", &SymanticVersion::Major}, Field{"Minor", &SymanticVersion::Minor},
                    Field{"Patch", &SymanticVersion::Patch}, Field{"Build", &SymanticVersion::Build}};
}

inline auto JsonFields(const FixedFileInfo*) {
  using json::Field;
  return std::tuple{Field{"FileVersion", &FixedFileInfo::FileVersion},
                    Field{"ProductVersion", &FixedFileInfo::ProductVersion},
                    Field{"FileType", &FixedFileInfo::FileType}};
}

inline auto JsonFields(const StringFileInfo*) {
  using json::Field;
  // Three keys differ from their members: FileDescription, LegalCopyright and OriginalFilename.
  // ProductVersion is plain text here but four numbers in FixedFileInfo.
  return std::tuple{
      Field{"FileDescription", &StringFileInfo::Description}, Field{"LegalCopyright", &StringFileInfo::Copyright},
      Field{"OriginalFilename", &StringFileInfo::Filename}, Field{"ProductVersion", &StringFileInfo::ProductVersion},
      Field{"ProductName", &StringFileInfo::ProductName}};
}

inline auto JsonFields(const Metadata*) {
  using json::Field;
  // The two times and BuildSHA are not listed, because GetMetadata sets them itself.
  return std::tuple{Field{"FixedFileInfo", &Metadata::FixedFileInfo},
                    Field{"StringFileInfo", &Metadata::StringFileInfo}};
}

namespace {

// Built on first use and shared by GetMetadata and Create. It is empty until GetMetadata has
// stored a record.
std::optional<Metadata>& StoredMetadata() {
  static std::optional<Metadata> stored;
  return stored;
}

}  // namespace

std::string SymanticVersion::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Patch) + "." +
         std::to_string(Build);
}

common::Status DecodeMetadata(std::string_view text, Metadata& into) { return json::Unmarshal(text, into); }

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
  if (!err.ok()) return common::Fail(err.error());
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
  // The table fixes the member order of the output. The null pointer marks the place of build_sha,
  // which is text and sits between two times.
  const std::pair<const char*, const Time*> times[] = {{"lastModifiedOn", &v.LastModifiedOn},
                                                       {"build_sha", nullptr},
                                                       {"compiled_on", &v.CompiledOn},
                                                       {"running_since", &v.RunningSince}};
  std::string out;
  const auto member = [&out](std::string_view key, std::string_view value) {
    // The output is empty only before the first member, so that one opens the object and each
    // later one adds a comma.
    out += out.empty() ? '{' : ',';
    json::AppendString(out, key);
    out += ':';
    json::AppendString(out, value);
  };
  member("name", v.Name);
  member("file_version", v.FileVersion);
  member("product_version", v.ProductVersion);
  for (const auto& [key, time] : times) {
    if (time == nullptr) {
      member(key, v.BuildSHA);
      continue;
    }
    // One time that cannot be formatted fails the whole encoding, and the partial text is dropped.
    common::Result<std::string> text = FormatRFC3339Nano(*time);
    if (!text) return common::Fail("json: error calling MarshalJSON for type time: " + text.error().Text());
    member(key, *text);
  }
  out += '}';
  return out;
}

common::Status WriteVersion(std::ostream& out) {
  const common::Result<Version> v = CreateVersion();
  if (!v) return v.error();
  const common::Result<std::string> bytes = EncodeVersion(*v);
  if (!bytes) return bytes.error();
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  out.flush();
  if (!out) return common::Error("write error: the version report could not be written to standard output");
  return common::Ok();
}

common::Status versionAction(cli::Context& ctx) {
  // The report must be written before standard output is closed, and its status is kept so that
  // the caller still gets it.
  const common::Status err = WriteVersion(*ctx.app.writer);
  platform::CloseStdout();
  return err;
}

common::Status defaultAction(cli::Context& ctx, const Execute& execute) { return execute(ctx.args); }

cli::App NewApp(const Metadata& metadata, const Execute& execute, const std::string& arg0) {
  cli::App app;
  app.name = metadata.StringFileInfo.Filename;
  // This follows argument 0 while the name above follows the metadata, so the two differ for a
  // renamed binary.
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
  // Captures execute by copy, so the returned application does not depend on the caller's
  // reference staying alive.
  app.action = [execute](cli::Context& ctx) { return defaultAction(ctx, execute); };
  return app;
}

common::Status Create(const Execute& execute, const std::vector<std::string>& args) {
  const Metadata metadata = GetMetadata().ValueOr(StoredMetadata().value_or(Metadata{}),
                                                  "the version command reads it again and tells its failure");
  const cli::App app = NewApp(metadata, execute, args.empty() ? std::string() : args.front());
  return app.Run(args);
}

}  // namespace common::app
