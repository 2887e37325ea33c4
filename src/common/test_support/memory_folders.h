// An in-memory tree of files behind the pattern expander, so that one system's path
// rules can be run on any host. Under Windows rules names are looked up without regard
// to ASCII letter case, as that system does; listings keep the names as written.
#pragma once

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_rules.h"
#include "platform/pattern.h"

namespace common::test_support {

class MemoryFolders : public platform::pattern::Folders {
 public:
  // Each path is an absolute file; the folders above it exist too.
  MemoryFolders(platform::path::Style style, std::initializer_list<std::string_view> files) : style_(style) {
    for (const std::string_view f : files) AddFile(f);
  }

  void AddFile(std::string_view file) {
    const std::string clean = platform::path::Clean(file, style_);
    files_.insert(Key(clean));
    AddToParent(clean);
  }

  void AddFolder(std::string_view folder) {
    const std::string clean = platform::path::Clean(folder, style_);
    if (!folders_.insert(Key(clean)).second) return;
    AddToParent(clean);
  }

  bool Exists(std::string_view p) const override {
    const std::string key = Key(platform::path::Clean(p, style_));
    return files_.contains(key) || folders_.contains(key);
  }

  bool IsFolder(std::string_view p) const override { return folders_.contains(Key(platform::path::Clean(p, style_))); }

  // Where a path really lies, as a link or junction would send it, and the other names
  // of that place (a volume mounted in more than one folder); the path itself when not
  // set here.
  void SetLocation(std::string_view path, std::string_view real, std::vector<std::string> aliases = {}) {
    const std::string key = Key(platform::path::Clean(path, style_));
    locations_[key] = platform::path::Clean(real, style_);
    aliases_[key] = std::move(aliases);
  }

  // Makes the file at path a pipe or device instead of a regular file.
  void SetKind(std::string_view path, platform::FileKind kind) {
    kinds_[Key(platform::path::Clean(path, style_))] = kind;
  }

  std::optional<platform::Location> Locate(std::string_view p) const override {
    const std::string clean = platform::path::Clean(p, style_);
    const std::string key = Key(clean);
    if (!Exists(clean)) return std::nullopt;
    platform::Location where{
        clean, folders_.contains(key) ? platform::FileKind::kFolder : platform::FileKind::kRegular, {}};
    if (const auto it = locations_.find(key); it != locations_.end()) where.path = it->second;
    if (const auto it = aliases_.find(key); it != aliases_.end()) where.aliases = it->second;
    if (const auto it = kinds_.find(key); it != kinds_.end()) where.kind = it->second;
    return where;
  }

  std::vector<std::string> List(std::string_view folder) const override {
    const auto it = children_.find(Key(platform::path::Clean(folder, style_)));
    if (it == children_.end()) return {};
    return std::vector<std::string>(it->second.begin(), it->second.end());
  }

 private:
  void AddToParent(const std::string& clean) {
    const std::string parent = platform::path::Dir(clean, style_);
    if (parent == clean) return;
    children_[Key(parent)].insert(platform::path::Base(clean, style_));
    AddFolder(parent);
  }

  std::string Key(std::string key) const {
    if (style_ == platform::path::Style::kWindows) {
      std::transform(key.begin(), key.end(), key.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    }
    return key;
  }

  platform::path::Style style_;
  std::set<std::string> files_;
  std::set<std::string> folders_;
  std::map<std::string, std::set<std::string>> children_;
  std::map<std::string, std::string> locations_;
  std::map<std::string, std::vector<std::string>> aliases_;
  std::map<std::string, platform::FileKind> kinds_;
};

}  // namespace common::test_support
