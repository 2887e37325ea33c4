#include "compress/gzip/gzip.h"

#include <memory>

#include "compress/gzip/file_io.h"
#include "compress/gzip/gzip_writer.h"
#include "platform/path_rules.h"

namespace compress::gzip {

namespace {

constexpr size_t kCopyChunk = 64 * 1024;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Whole seconds, halves rounded up.
int64_t RoundedSeconds(const FileInfo& info) {
  return info.mtimeSeconds + (info.mtimeNanos >= kNanosPerSecond / 2 ? 1 : 0);
}

common::Status CopyContents(InputFile& in, TarWriter& tar) {
  const auto buffer = std::make_unique<char[]>(kCopyChunk);
  for (;;) {
    const auto n = in.Read(buffer.get(), kCopyChunk);
    if (!n) return n.error();
    if (*n == 0) return std::nullopt;
    if (auto err = tar.Write(std::string_view(buffer.get(), *n))) return err;
  }
}

}  // namespace

common::Status addFile(TarWriter& tar, const std::string& path) {
  auto in = InputFile::Open(path);
  if (!in) return in.error();
  const auto info = in->Stat();
  if (!info) return info.error();
  TarHeader header;
  header.name = platform::path::Base(path, platform::path::kHostStyle);
  header.size = info->size;
  header.mode = info->mode;
  header.mtime = RoundedSeconds(*info);
  if (auto err = tar.WriteHeader(header)) return err;
  if (auto err = CopyContents(*in, tar)) return err;
  return in->Close();
}

common::Status Impl::ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) {
  auto file = OutputFile::Create(archivePath);
  if (!file) return file.error();
  GzipWriter gzip(*file);
  TarWriter tar(gzip);

  common::Status result;
  for (const std::string& path : files) {
    result = addFile(tar, path);
    if (result) break;
  }
  // The closings run in this order on every exit; the first failure among them counts
  // when the entries went well.
  const common::Status tarEnd = tar.Close();
  const common::Status gzipEnd = gzip.Close();
  const common::Status fileEnd = file->Close();
  if (result) return result;
  if (tarEnd) return tarEnd;
  if (gzipEnd) return gzipEnd;
  return fileEnd;
}

}  // namespace compress::gzip
