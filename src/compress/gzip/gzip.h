// The archive writer: a tar stream of the source files inside one gzip member.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "compress/gzip/tar_writer.h"
#include "model/compressor.h"

namespace compress::gzip {

// The Compressor of the compression type "GZIP". Holds nothing.
class Impl : public model::Compressor {
 public:
  // Creates or truncates the archive (mode 0666) and writes every file as an entry named
  // by its base name, in list order, stopping at the first file that fails. The archive
  // is then closed (tar end, gzip trailer, file); a failure while closing fails the
  // call too, so a success always means a complete archive.
  common::Status ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) override;
};

// Appends the file at path as one entry: header from what the open file reports, then
// its contents in fixed-size chunks. A file that grew since then fails with
// kWriteTooLong after the bytes its header announced.
common::Status addFile(TarWriter& tar, const std::string& path);

}  // namespace compress::gzip
