#include "common/runtime/util/util.h"

#include <mutex>

#include "platform/hostname.h"

namespace common::runtime::util {

namespace {

constexpr std::string_view kNamelessProcess = "velo-dray-plugin";

const std::string& InvocationArgument() {
  static const std::string argument = platform::ProgramArgument().value_or(std::string(kNamelessProcess));
  return argument;
}

std::mutex hostnameMutex;
std::optional<std::string> cachedHostname;

}  // namespace

std::function<std::optional<std::string>()> lookupHostname = platform::HostName;

const std::string& ProcessName() {
  static const std::string name = BaseName(InvocationArgument());
  return name;
}

const std::string& InvocationPath() {
  static const std::string folder = FolderOf(InvocationArgument());
  return folder;
}

std::string Hostname(std::string_view fallback) {
  const std::lock_guard lock(hostnameMutex);
  if (cachedHostname) return *cachedHostname;
  auto found = lookupHostname();
  if (!found) return std::string(fallback);
  cachedHostname = std::move(found);
  return *cachedHostname;
}

void ForgetHostname() {
  const std::lock_guard lock(hostnameMutex);
  cachedHostname.reset();
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && platform::IsPathSeparator(path.back())) path.remove_suffix(1);
  if (path.empty()) return ".";
  for (size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathSeparator(path[i - 1])) {
      return i == path.size() ? std::string(path) : std::string(path.substr(i));
    }
  }
  return std::string(path);
}

std::string FolderOf(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && !platform::IsPathSeparator(path[end - 1])) --end;
  if (end == 0) return ".";
  // Keep a separator that stands for the root ("/x" -> "/", "C:\x" -> "C:\").
  size_t cut = end - 1;
  while (cut > 0 && platform::IsPathSeparator(path[cut - 1])) --cut;
  if (cut == 0 || (cut == 2 && path[1] == ':' && !platform::IsPathSeparator(path[0]))) {
    return std::string(path.substr(0, cut + 1));
  }
  return std::string(path.substr(0, cut));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  std::string out(folder);
  if (!platform::IsPathSeparator(out.back())) out += platform::PathSeparator();
  out += name;
  return out;
}

}  // namespace common::runtime::util
