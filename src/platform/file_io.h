// Plain file access by UTF-8 path: reading a file with what it reports about itself
// (the archive's sources, a log being compressed), and writing one (the archive, the
// log file). Error texts name the operation and the path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/real_path.h"

namespace platform {

// Set in FileInfo::mode beside the permission bits when the path is a folder.
inline constexpr int64_t kFolderFlag = int64_t{1} << 31;

// What an open file reports about itself.
struct FileInfo {
  FileKind kind = FileKind::kRegular;
  int64_t size = 0;
  int64_t mode = 0;  // permission bits, plus kFolderFlag for a folder
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanos = 0;  // 0 to 999999999
};

// A file opened for reading; closed by Close or, failing that, by the destructor.
class InputFile {
 public:
  // Opens the path for reading; a folder opens too, and fails on Read. A pipe or device
  // opens without waiting (POSIX: O_NONBLOCK), so Kind can tell it before any read.
  static common::Result<InputFile> Open(const std::string& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  // Kind, size, mode and time in one look at the open file; for a pipe or a device
  // only its kind counts.
  common::Result<FileInfo> Stat() const;
  // Where the open file really lies (the system's final path of it).
  common::Result<std::string> FinalPath() const;
  // Reads up to size bytes; 0 at the end of the file.
  common::Result<size_t> Read(char* data, size_t size);
  common::Status Close();

 private:
  InputFile(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  intptr_t handle_;
  std::string path_;
};

// A file open for writing; closed by Close or, failing that, by the destructor.
class OutputFile {
 public:
  // Creates the file, or empties the one there, with the permission bits 0666 (less the
  // process's mask, where the system has them).
  static common::Result<OutputFile> Create(const std::string& path);
  // Opens the file for writing at its end, creating it as Create does when it is
  // missing; every write lands at the end, also when others write to it too.
  static common::Result<OutputFile> Append(const std::string& path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  // Writes all of data or fails.
  common::Status Write(std::string_view data);
  common::Status Close();

 private:
  OutputFile(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  intptr_t handle_;
  std::string path_;
};

}  // namespace platform
