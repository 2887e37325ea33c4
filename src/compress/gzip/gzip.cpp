#include "compress/gzip/gzip.h"

#include <memory>

#include "common/runtime/logger/logger.h"
#include "compress/gzip/file_io.h"
#include "compress/gzip/gzip_writer.h"
#include "platform/path_rules.h"
#include "platform/real_path.h"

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

void LeaveOut(const std::string& path, std::string_view reason) {
  common::runtime::logger::Get().Error(common::runtime::logger::currentTransactionID,
                                       common::runtime::logger::kFileError, kLeftOutFormat, path, reason);
}

// Why the open file must not be read, if it must not.
std::optional<std::string> Refusal(const InputFile& in, const std::string& path, const SourceCheck& check) {
  const auto kind = in.Kind();
  if (kind && platform::IsSpecial(*kind)) return SpecialFileReason(*kind);
  if (!check) return std::nullopt;
  const auto finalPath = in.FinalPath();
  if (!finalPath) return "its real location cannot be read: " + finalPath.error().Text();
  return check(path, *finalPath);
}

}  // namespace

std::string SpecialFileReason(platform::FileKind kind) { return "it is a " + std::string(platform::KindName(kind)); }

common::Status addFile(TarWriter& tar, const std::string& path, const SourceCheck& check) {
  // Looked at before opening, so a pipe or device is not even opened; the open file is
  // looked at again below in case something else was put there in between.
  if (const auto where = platform::Locate(path); where && platform::IsSpecial(where->kind)) {
    LeaveOut(path, SpecialFileReason(where->kind));
    return std::nullopt;
  }
  auto in = InputFile::Open(path);
  if (!in) return in.error();
  if (const auto reason = Refusal(*in, path, check)) {
    LeaveOut(path, *reason);
    return in->Close();
  }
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
    result = addFile(tar, path, check_);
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
