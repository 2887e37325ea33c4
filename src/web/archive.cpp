#include "web/archive.h"

#include <filesystem>
#include <system_error>

#include "common/format/format.h"
#include "platform/path_rules.h"
#include "platform/wide.h"
#include "web/paths.h"

namespace web {

namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(std::string_view text) { return platform::FsPath(text); }

}  // namespace

bool isPathExist(const std::string& path) {
  std::error_code ec;
  return fs::status(fromUtf8(path), ec).type() != fs::file_type::not_found;
}

common::Result<std::string> createOutputZip() {
  const auto wd = getWorkingDir();
  const std::string folder = platform::path::SlashJoin({wd ? *wd : std::string(), kArchiveFolder});
  if (!isPathExist(folder)) {
    std::error_code ec;
    fs::create_directories(fromUtf8(folder), ec);
    if (ec) return common::Fail(common::format::Format("mkdir %s: %s", folder, ec.message()));
  }
  return platform::path::SlashJoin({folder, kArchiveName});
}

}  // namespace web
