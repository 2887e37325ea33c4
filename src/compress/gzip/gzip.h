// The archive writer: a tar stream of the source files inside one gzip member.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "compress/gzip/tar_writer.h"
#include "model/compressor.h"
#include "platform/file.h"

namespace compress::gzip {

// The warnings for a source whose size changed between its inspection and the end of its
// copy: "File Error", then the path, the difference and the size the entry holds.
inline constexpr std::string_view kGrewFormat =
    "%s Source file %s grew by at least %d bytes while it was archived; its entry holds the %d bytes it had "
    "when inspected";
inline constexpr std::string_view kShrankFormat =
    "%s Source file %s shrank by %d bytes while it was archived; its entry is padded with zero bytes to the "
    "%d bytes it had when inspected";

// Why a source is left out. A quiet one leaves no record: the check may find out what
// resolution skips without a word (under wine a host link to a file looks plain to the
// listing, so the archive step is the first to see where it leads).
struct SourceRefusal {
  std::string reason;
  bool quiet = false;
};

// Given a source's path as listed and one of its final paths as the open file reports
// them: empty when it may be read, else why not. A source is read when one of its final
// paths passes (a volume mounted in more than one folder gives its files one name each). A swap between the resolution
// of the list and the archive's reading shows here, on the very handle that is read.
using SourceCheck = std::function<std::optional<SourceRefusal>(const std::string& path, const std::string& finalPath)>;

// A source file open for the archive: what it reports of itself, and its bytes.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  // Kind, size, mode and time, as platform::File::Stat.
  virtual common::Result<platform::FileInfo> Stat() const = 0;
  // Every name of where it really lies, as platform::File::FinalPaths.
  virtual common::Result<std::vector<std::string>> FinalPaths() const = 0;
  // Up to size bytes; 0 at the end.
  virtual common::Result<std::size_t> Read(char* data, std::size_t size) = 0;
  virtual common::Status Close() = 0;
};

// How the archive opens a source by its path.
using SourceOpener = std::function<common::Result<std::unique_ptr<SourceFile>>(const std::string& path)>;

// The host's files, each opened once for reading without waiting (a pipe or device
// opens at once and is told apart before anything is read). The opener keeps the
// folder of the last source open, and a source in it opens by its name there
// (platform::Folder), so that on POSIX its final path is known without another call.
SourceOpener HostSources();

// The Compressor of the compression type "GZIP". Holds the check of where its sources
// may lie (none: every source that opens is read) and how it opens them (the host's
// files unless told otherwise).
class Impl : public model::Compressor {
 public:
  Impl() = default;
  explicit Impl(SourceCheck check, SourceOpener open = {}) : check_(std::move(check)), open_(std::move(open)) {}

  // Creates or truncates the archive (mode 0666) and writes every file as an entry named
  // by its base name, in list order, stopping at the first file that fails. The archive
  // is then closed (tar end, gzip trailer, file); a failure while closing fails the
  // call too, so a success always means a complete archive.
  // A named pipe, socket or device, and a source the check refuses, are left out with
  // an error record naming it (none for a quiet refusal); the archive goes on with the
  // next file. When every file of a non-empty list is left out, the call fails with
  // model::kFileNotFound and removes the archive, which holds nothing: such a task
  // leaves no trace, as one whose resolution finds nothing.
  common::Status ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) override;

 private:
  SourceCheck check_;
  SourceOpener open_;
};

}  // namespace compress::gzip
