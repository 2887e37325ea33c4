#include "common/clar/clar.h"

namespace common::clar {

namespace {

std::vector<std::string>& StoredArgs() {
  static std::vector<std::string> args;
  return args;
}

bool ArgumentAt(const std::vector<std::string>& args, int index, std::string& into) {
  if (index < 0 || static_cast<size_t>(index) >= args.size() || args[index].empty()) {
    return false;
  }
  into = args[index];
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void serviceInit::SetupOsArgs(const std::string& configName, const std::string& logName,
                              const std::vector<std::string>& args, int configIdx,
                              int logIdx) {
  configFilePath = configName;
  logFilePath = logName;
  configIndex = configIdx;
  logIndex = logIdx;
  ArgumentAt(args, configIdx, configFilePath);
  ArgumentAt(args, logIdx, logFilePath);
  setupExecutablePath(args);
}

void serviceInit::setupExecutablePath(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) return;
  executablePath = WindowsDir(args.front());
}

std::string WindowsDir(const std::string& path) {
  const size_t volume = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  const size_t last = path.find_last_of("\\/");
  if (last == std::string::npos || last < volume) {
    return volume == 0 ? "." : path.substr(0, volume) + ".";
  }
  const std::string folder = path.substr(volume, last + 1 - volume);
  const bool rooted = IsSeparator(folder.front());

  std::vector<std::string> parts;
  std::string element;
  const auto flush = [&] {
    if (element == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(element);
      }
    } else if (!element.empty() && element != ".") {
      parts.push_back(element);
    }
    element.clear();
  };
  for (const char c : folder) {
    if (IsSeparator(c)) {
      flush();
    } else {
      element += c;
    }
  }
  flush();

  std::string out = path.substr(0, volume);
  if (rooted) out += '\\';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  if (out.size() == volume) out += '.';
  return out;
}

std::unique_ptr<ServiceInit>& serviceInitHolder() {
  static std::unique_ptr<ServiceInit> holder;
  return holder;
}

const std::vector<std::string>& OsArgs() { return StoredArgs(); }
void SetOsArgs(std::vector<std::string> args) { StoredArgs() = std::move(args); }

}  // namespace common::clar
